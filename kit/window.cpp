/*
 * Implements a window's lifecycle, geometry and message delivery over a native window and the
 * screen's z-order registry. Create registers the window and sends its creation messages; Destroy
 * takes down owned windows first, then unregisters. Every message passes through Deliver, which
 * counts nesting so that OnFinalMessage, which may delete the object, runs only after the
 * outermost handler returns. Because any handler may destroy and delete the window, methods copy
 * id_ into a local and check LookupWindow after each message before touching members again.
 * Position and size live in rect_ and reach the native window through ApplyRect, which sends
 * WM_MOVE and WM_SIZE only on a real change.
 */
#include <algorithm>

#include "kit/core.h"

namespace kit {

// The id is drawn at construction, so a window has one before Create.
Window::Window() : id_(detail::NextWindowId()) {}

Window::~Window() {
  // Deleted while its native window lives (teardown deletes windows outright): take it off the screen
  // without sending messages, since the derived object is already gone.
  if (native_) {
    detail::Unregister(this);
    detail::EndModal(id_, closeCode_);
    native_.reset();
  }
  if (paintManager_) paintManager_->Init(nullptr);
}

bool Window::Create(Window* owner, const std::string& name, std::uint32_t style, std::uint32_t exStyle, int x,
                    int y, int cx, int cy) {
  // A second Create on a live window fails without changing anything.
  if (native_) return false;
  title_ = name;
  // WS_VISIBLE is stripped so that visible_ and the style bit are set only through ShowWindow at
  // the end.
  style_ = style & ~WS_VISIBLE;
  exStyle_ = exStyle;
  // The owner is kept as an id, so GetOwner gives null once the owner is destroyed. An owner not
  // yet created counts as none.
  ownerId_ = owner && owner->IsCreated() ? owner->id_ : 0;
  // Negative sizes clamp to 0. Example: x=10, cx=-5 gives left = right = 10.
  rect_ = {x, y, x + std::max(cx, 0), y + std::max(cy, 0)};
  normalRect_ = rect_;
  enabled_ = (style & WS_DISABLED) == 0;
  native_ = CurrentBackend().CreateNativeWindow(*this, owner ? owner->GetNative() : nullptr, rect_);
  // On failure the window is not registered and native_ stays null, so Create may be tried again.
  if (!native_) return false;
  detail::Register(this);

  // Any of these messages may destroy the window, and its final message may delete this object.
  const WindowId id = id_;
  // The handler may already have destroyed the window, so Destroy is called only if it is still
  // registered.
  if (Deliver(WM_CREATE, 0, 0, false) == -1) {
    if (LookupWindow(id)) Destroy();
    return false;
  }
  if (!LookupWindow(id)) return false;
  SendSize();
  if (!LookupWindow(id)) return false;
  Deliver(WM_MOVE, 0, MakeLParam(rect_.left, rect_.top), false);
  if (!LookupWindow(id)) return false;
  // Tests the style argument, because style_ had the visible bit removed.
  if (style & WS_VISIBLE) ShowWindow(true, true);
  return LookupWindow(id) != nullptr;
}

bool Window::IsCreated() const {
  return native_ != nullptr;
}

Window* Window::GetOwner() const {
  return LookupWindow(ownerId_);
}

// Showing restores a minimised window first. A repaint is requested only on the change from hidden
// to shown, and only an enabled window is activated. Hiding hands activation to the owner.
void Window::ShowWindow(bool show, bool takeFocus) {
  if (!native_) return;
  const WindowId id = id_;
  if (show) {
    if (IsMinimized()) {
      SetState(State::Normal);
      if (!LookupWindow(id)) return;
    }
    if (!visible_) {
      SetVisibleFlag(true);
      RequestPaint(true);
    }
    if (takeFocus && enabled_) detail::Activate(this, WA_ACTIVE, true);
  } else if (visible_) {
    SetVisibleFlag(false);
    detail::PassActivation(this);
  }
}

int Window::ShowModal() {
  if (!native_) return -1;
  const WindowId ownerId = ownerId_;
  // The frame is shared, so its done flag and result stay readable after this window is destroyed.
  std::shared_ptr<detail::ModalFrame> frame = detail::PushModal(id_);
  if (Window* owner = LookupWindow(ownerId)) owner->EnableWindow(false);
  ShowWindow(true, true);
  // This object may be gone when the loop returns: only the frame and the owner's id are used after it.
  detail::RunLoopUntil([&frame] { return frame->done; });
  if (Window* owner = LookupWindow(ownerId)) {
    owner->EnableWindow(true);
    if (detail::ShownOnScreen(owner)) detail::Activate(owner, WA_ACTIVE, true);
  }
  detail::PopModal(frame);
  return frame->result;
}

void Window::CenterWindow() {
  if (!native_) return;
  Rect area = GetWorkArea();
  Rect around = area;
  Window* owner = GetOwner();
  if (owner && owner->IsVisible() && !owner->IsMinimized()) around = owner->GetWindowRect();
  int width = rect_.Width();
  int height = rect_.Height();
  int x = around.left + (around.Width() - width) / 2;
  int y = around.top + (around.Height() - height) / 2;
  // The max is applied last, so a window wider than the work area sticks to its left edge.
  // Example: area 0..1920, width 400, owner left 1700 width 400 gives x = 1700, clamped to 1520.
  x = std::max(area.left, std::min(x, area.right - width));
  y = std::max(area.top, std::min(y, area.bottom - height));
  SetWindowPos(x, y, -1, -1, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Window::Close(int code) {
  if (!native_) return;
  // The code is stored now so that Destroy later passes it to EndModal. The window itself goes
  // only when the posted WM_CLOSE is handled.
  closeCode_ = code;
  PostMessage(WM_CLOSE, static_cast<WParam>(code), 0);
}

void Window::Destroy() {
  // destroying_ stops re-entry, for instance from a WM_DESTROY handler that calls Destroy again.
  if (!native_ || destroying_) return;
  destroying_ = true;
  const WindowId id = id_;
  // Owned windows go first; each may delete its own object on the way.
  std::vector<WindowId> owned;
  // Ids are collected first, because each Destroy changes the z-order and may delete objects.
  for (Window* w : detail::OwnedBy(this)) owned.push_back(w->GetId());
  for (WindowId ownedId : owned) {
    if (Window* w = LookupWindow(ownedId)) w->Destroy();
  }
  // The window is hidden and activation passed on while it is still registered.
  if (visible_) {
    SetVisibleFlag(false);
    detail::PassActivation(this);
  }
  Deliver(WM_DESTROY, 0, 0, false);
  // Unregistering after WM_DESTROY lets the handler still find the window through LookupWindow.
  detail::Unregister(this);
  native_.reset();
  // Uses the local id, not members, from here on.
  detail::EndModal(id, closeCode_);
  // The final message waits until the handler that destroyed the window has returned.
  if (dispatchDepth_ > 0) {
    finalPending_ = true;
  } else {
    OnFinalMessage();
  }
}

void Window::ResizeClient(int cx, int cy) {
  if (!native_) return;
  if (cx < 0) cx = rect_.Width();
  if (cy < 0) cy = rect_.Height();
  SetWindowPos(0, 0, cx, cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Window::SetWindowPos(int x, int y, int cx, int cy, std::uint32_t flags) {
  if (!native_) return;
  const WindowId id = id_;
  Rect target = rect_;
  // Moves by the difference. Example: left 100 and x 40 offset the rect by -60.
  if (!(flags & SWP_NOMOVE)) target = target.Offset(x - target.left, y - target.top);
  if (!(flags & SWP_NOSIZE)) {
    target.right = target.left + std::max(cx, 0);
    target.bottom = target.top + std::max(cy, 0);
  }
  // With SWP_NOOWNERZORDER only this window and its owned windows are raised, not its owner's
  // family.
  if (!(flags & SWP_NOZORDER)) detail::BringToTop(this, !(flags & SWP_NOOWNERZORDER));
  if (flags & SWP_FRAMECHANGED) {
    SendMessage(WM_NCCALCSIZE, 1, 0);
    if (!LookupWindow(id)) return;
    RequestPaint(true);
  }
  ApplyRect(target);
  if (!LookupWindow(id)) return;
  if (flags & SWP_SHOWWINDOW) ShowWindow(true, false);
  if (flags & SWP_HIDEWINDOW) ShowWindow(false, false);
  if (!LookupWindow(id)) return;
  // Only a window that is visible and enabled is activated.
  if (!(flags & SWP_NOACTIVATE) && visible_ && enabled_) detail::Activate(this, WA_ACTIVE, false);
}

Rect Window::GetWindowRect() const {
  return rect_;
}

Rect Window::GetClientRect() const {
  // Without a frame, the client area is the whole window.
  return {0, 0, rect_.Width(), rect_.Height()};
}

Point Window::ScreenToClient(Point p) const {
  return {p.x - rect_.left, p.y - rect_.top};
}

Point Window::ClientToScreen(Point p) const {
  return {p.x + rect_.left, p.y + rect_.top};
}

LResult Window::SendMessage(Msg msg, WParam wParam, LParam lParam) {
  if (!native_) return 0;
  return Deliver(msg, wParam, lParam, false);
}

bool Window::PostMessage(Msg msg, WParam wParam, LParam lParam) {
  if (!native_) return false;
  return detail::EnqueueMessage(id_, msg, wParam, lParam);
}

LResult Window::Dispatch(Msg msg, WParam wParam, LParam lParam) {
  if (!native_) return 0;
  return Deliver(msg, wParam, lParam, true);
}

LResult Window::Deliver(Msg msg, WParam wParam, LParam lParam, bool filters) {
  ++dispatchDepth_;
  LResult result = 0;
  // Only Dispatch runs the paint manager's filters; SendMessage goes straight to HandleMessage.
  bool handled = filters && paintManager_ && paintManager_->PreMessageHandler(msg, wParam, lParam, result);
  if (!handled) result = HandleMessage(msg, wParam, lParam);
  // dispatchDepth_ counts nested deliveries, so a Destroy inside a handler defers OnFinalMessage
  // until the outermost one returns. The result is kept in a local, because the object may be gone
  // after OnFinalMessage.
  if (--dispatchDepth_ == 0 && finalPending_) {
    finalPending_ = false;
    OnFinalMessage();  // may delete this
  }
  return result;
}

LResult Window::HandleMessage(Msg msg, WParam wParam, LParam lParam) {
  return DefaultHandleMessage(msg, wParam, lParam);
}

bool Window::IsActive() const {
  return native_ && detail::ActiveId() == id_;
}

void Window::EnableWindow(bool enable) {
  // Returns early when unchanged, so WM_ENABLE is sent only on a real change.
  if (!native_ || enable == enabled_) return;
  enabled_ = enable;
  native_->SetEnabled(enable);
  SendMessage(WM_ENABLE, enable ? 1 : 0, 0);
}

void Window::SetRoundRegion(Size corner) {
  // Stored even before Create, but pushed to the native window only when one exists.
  region_ = corner;
  if (native_) native_->SetRegion(corner);
}

bool Window::SetTimer(unsigned id, unsigned intervalMs) {
  return native_ && native_->SetTimer(id, intervalMs);
}

void Window::KillTimer(unsigned id) {
  if (native_) native_->KillTimer(id);
}

void Window::MovedByUser(const Rect& rect) {
  if (native_) ApplyRect(rect);
}

void Window::RequestPaint(bool frameToo) {
  paintPending_ = true;
  if (frameToo) ncPaintPending_ = true;
  if (native_) native_->Invalidate(GetClientRect());
}

void Window::DeliverPaint() {
  const WindowId id = id_;
  // Each flag is cleared before its message is sent, so a paint requested by a handler stays
  // pending for the next round. WM_PAINT goes through Dispatch so the paint manager's filters see
  // it.
  if (ncPaintPending_) {
    ncPaintPending_ = false;
    SendMessage(WM_NCPAINT, 1, 0);
    if (!LookupWindow(id)) return;
  }
  if (paintPending_) {
    paintPending_ = false;
    Dispatch(WM_PAINT, 0, 0);
  }
}

void Window::ApplyRect(const Rect& rect) {
  const WindowId id = id_;
  Rect old = rect_;
  rect_ = rect;
  // normalRect_ follows only the normal state, so SetState can bring back the rect from before
  // maximising. Callers must ensure native_ exists.
  if (state_ == State::Normal) normalRect_ = rect;
  native_->SetRect(rect);
  if (old.TopLeft() != rect.TopLeft()) {
    SendMessage(WM_MOVE, 0, MakeLParam(rect.left, rect.top));
    if (!LookupWindow(id)) return;
  }
  // A size change sends WM_SIZE through SendSize; a move alone does not.
  if (old.Width() != rect.Width() || old.Height() != rect.Height()) {
    RequestPaint(false);
    SendSize();
  }
}

void Window::SetVisibleFlag(bool visible) {
  visible_ = visible;
  // Keeps the WS_VISIBLE bit in step with visible_.
  style_ = visible ? (style_ | WS_VISIBLE) : (style_ & ~WS_VISIBLE);
  native_->SetVisible(visible);
}

}  // namespace kit
