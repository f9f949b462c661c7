/*
 * Ties a window to its control tree: it owns the root control, tracks the hot and pushed controls,
 * and turns the window's mouse messages into control events in MessageHandler. Init attaches it to
 * a window, and AttachLayout installs the tree, sized to the client area or to initSize_.
 * Notifiers and pre-message filters are raw pointers, each kept at most once in its list.
 * SendNotify and PreMessageHandler loop over copies of these lists, so callbacks may change them.
 * ReapControl clears hot_ and pushed_ when the control they point to goes away.
 */
#include <algorithm>

#include "kit/backend.h"
#include "kit/kit.h"

namespace kit {

namespace {

// Refuses null and duplicates, so each notifier or filter is called at most once per round;
// returns whether the item was added.
template <class T>
bool AddOnce(std::vector<T*>& list, T* item) {
  if (!item || std::find(list.begin(), list.end(), item) != list.end()) return false;
  list.push_back(item);
  return true;
}

// Since AddOnce keeps no duplicates, erasing the first match removes the item entirely; false when
// it was absent.
template <class T>
bool RemoveOne(std::vector<T*>& list, T* item) {
  auto it = std::find(list.begin(), list.end(), item);
  if (it == list.end()) return false;
  list.erase(it);
  return true;
}

template <class T>
bool Contains(const std::vector<T*>& list, T* item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

PaintManager::PaintManager() = default;

// The tree goes first, then the window is detached only if it still points at this manager, so a
// window that has since taken another manager keeps it.
PaintManager::~PaintManager() {
  root_.reset();
  if (window_ && window_->GetPaintManager() == this) window_->AttachPaintManager(nullptr);
}

// Re-initialising detaches from the previous window under the same check; a null window leaves the
// manager unattached.
void PaintManager::Init(Window* window) {
  if (window_ && window_->GetPaintManager() == this) window_->AttachPaintManager(nullptr);
  window_ = window;
  if (window_) window_->AttachPaintManager(this);
}

bool PaintManager::AttachLayout(std::unique_ptr<Control> root) {
  if (!root) return false;
  // hot_ and pushed_ point into the old tree, which the assignment below destroys, so they are
  // cleared first.
  hot_ = nullptr;
  pushed_ = nullptr;
  root_ = std::move(root);
  root_->SetManager(this);
  // With a created window, a positive initSize_ resizes the client first and the root takes the
  // resulting client rect; otherwise the root gets initSize_ at the origin, or no position when
  // either side is zero or less.
  if (window_ && window_->IsCreated()) {
    if (initSize_.cx > 0 && initSize_.cy > 0) window_->ResizeClient(initSize_.cx, initSize_.cy);
    root_->SetPos(window_->GetClientRect());
  } else if (initSize_.cx > 0 && initSize_.cy > 0) {
    root_->SetPos({0, 0, initSize_.cx, initSize_.cy});
  }
  return true;
}

Control* PaintManager::FindControl(const std::string& name) const {
  return root_ && !name.empty() ? root_->FindByName(name) : nullptr;
}

Control* PaintManager::FindControl(Point clientPoint) const {
  return root_ ? root_->FindAt(clientPoint) : nullptr;
}

// HTCAPTION only when p is inside the caption band and over a control whose class is not excluded.
// The band is inset from the client's left and right edges by caption_, with top and bottom as
// absolute y; e.g. caption_ {0,0,0,30} on a 400-wide client admits x in [0,400) and y in [0,30).
// Points over no control stay HTCLIENT.
LResult PaintManager::CaptionHitTest(Point p, std::initializer_list<const char*> excludedClasses) const {
  if (!window_) return HTCLIENT;
  const Rect client = window_->GetClientRect();
  if (p.x >= client.left + caption_.left && p.x < client.right - caption_.right && p.y >= caption_.top &&
      p.y < caption_.bottom) {
    if (Control* control = FindControl(p)) {
      const std::string cls = control->GetClass();
      bool excluded = false;
      for (const char* name : excludedClasses) excluded = excluded || cls == name;
      if (!excluded) return HTCAPTION;
    }
  }
  return HTCLIENT;
}

bool PaintManager::AddNotifier(INotify* notifier) {
  return AddOnce(notifiers_, notifier);
}
bool PaintManager::RemoveNotifier(INotify* notifier) {
  return RemoveOne(notifiers_, notifier);
}
bool PaintManager::AddPreMessageFilter(IMessageFilter* filter) {
  return AddOnce(filters_, filter);
}
bool PaintManager::RemovePreMessageFilter(IMessageFilter* filter) {
  return RemoveOne(filters_, filter);
}

void PaintManager::SendNotify(Control* sender, const std::string& type, WParam wParam, LParam lParam) {
  Notification notification;
  notification.type = type;
  notification.sender = sender;
  notification.wParam = wParam;
  notification.lParam = lParam;
  notification.timestamp = platform::TickCount();
  // The cursor in client coordinates, or in screen coordinates when no window is attached.
  notification.pos = window_ ? window_->ScreenToClient(GetCursorPos()) : GetCursorPos();
  // A notifier may remove itself or others while being notified.
  std::vector<INotify*> notifiers = notifiers_;
  for (INotify* notifier : notifiers) {
    // Skips notifiers removed by an earlier one during this round; notifiers added during the
    // round wait for the next.
    if (Contains(notifiers_, notifier)) notifier->Notify(notification);
  }
}

// Filters are asked in order until one sets handled. That filter's return value becomes result,
// and the remaining filters are not asked.
bool PaintManager::PreMessageHandler(Msg msg, WParam wParam, LParam lParam, LResult& result) {
  std::vector<IMessageFilter*> filters = filters_;
  for (IMessageFilter* filter : filters) {
    if (!Contains(filters_, filter)) continue;
    bool handled = false;
    LResult filtered = filter->MessageFilter(msg, wParam, lParam, handled);
    if (handled) {
      result = filtered;
      return true;
    }
  }
  return false;
}

bool PaintManager::MessageHandler(Msg msg, WParam wParam, LParam lParam, LResult& result) {
  if (!window_) return false;
  switch (msg) {
    case WM_PAINT:
      // windowinit goes out once, on the first WM_PAINT, with the root as sender (null without a
      // layout).
      if (!initSent_) {
        initSent_ = true;
        SendNotify(root_.get(), "windowinit");
      }
      result = 0;
      return true;
    case WM_SIZE:
      // Returns false, leaving WM_SIZE unhandled; a minimized window keeps the root's last layout.
      if (root_ && wParam != SIZE_MINIMIZED) root_->SetPos(window_->GetClientRect());
      return false;
    case WM_MOUSEMOVE: {
      Point p = PointFromLParam(lParam);
      // A pushed control shows pushed only while the cursor is over it, so dragging off and back
      // toggles it.
      if (pushed_) pushed_->SetPushed(pushed_->GetPos().Contains(p));
      Control* control = FindControl(p);
      SetHot(control, p);
      if (hot_) hot_->DoEvent({kEventMouseMove, hot_, p, wParam, lParam, platform::TickCount()});
      UpdateCursor();
      return false;
    }
    case WM_MOUSELEAVE:
      SetHot(nullptr, {});
      UpdateCursor();
      return false;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      // The second press of a double click is a press like the first.
      Point p = PointFromLParam(lParam);
      Control* control = FindControl(p);
      // A press on nothing or on a disabled control leaves pushed_ unset, so the matching
      // WM_LBUTTONUP does nothing.
      if (!control || !control->IsEnabled()) return false;
      pushed_ = control;
      control->SetPushed(true);
      control->DoEvent({kEventButtonDown, control, p, wParam, lParam, platform::TickCount()});
      return false;
    }
    case WM_LBUTTONUP: {
      // The release goes to the control that took the press, wherever the cursor is now.
      Control* control = pushed_;
      pushed_ = nullptr;
      if (!control) return false;
      Point p = PointFromLParam(lParam);
      control->SetPushed(false);
      control->DoEvent({kEventButtonUp, control, p, wParam, lParam, platform::TickCount()});
      return false;
    }
    case WM_MOUSEWHEEL: {
      // Wheel messages carry screen coordinates, unlike the other mouse messages handled here.
      Point p = window_->ScreenToClient(PointFromLParam(lParam));
      Control* control = FindControl(p);
      if (control && control->IsEnabled()) {
        control->DoEvent({kEventScrollWheel, control, p, wParam, lParam, platform::TickCount()});
      }
      // Answered as handled with 0 even when no control takes the wheel.
      result = 0;
      return true;
    }
    default:
      return false;
  }
}

// Leave goes to the old control before enter goes to the new one; both carry p, which is {} on
// WM_MOUSELEAVE.
void PaintManager::SetHot(Control* control, Point p) {
  if (control == hot_) return;
  Control* previous = hot_;
  hot_ = control;
  if (previous) {
    previous->SetHot(false);
    previous->DoEvent({kEventMouseLeave, previous, p, 0, 0, platform::TickCount()});
  }
  if (hot_) {
    hot_->SetHot(true);
    hot_->DoEvent({kEventMouseEnter, hot_, p, 0, 0, platform::TickCount()});
  }
}

// cursor_ caches the last cursor, so the native window is told only on a change; with no hot
// control, or a disabled one, the arrow is shown.
void PaintManager::UpdateCursor() {
  const Cursor cursor = hot_ && hot_->IsEnabled() ? hot_->GetCursor() : Cursor::kArrow;
  if (cursor == cursor_) return;
  cursor_ = cursor;
  if (window_ && window_->GetNative()) window_->GetNative()->SetCursor(cursor);
}

void PaintManager::Invalidate(const Rect& area) {
  if (window_ && window_->GetNative()) window_->GetNative()->Invalidate(area);
}

void PaintManager::ReapControl(Control* control) {
  // The cursor is recomputed only when the departing control was hot, since only hot_ decides it.
  if (hot_ == control) {
    hot_ = nullptr;
    UpdateCursor();
  }
  if (pushed_ == control) pushed_ = nullptr;
}

}  // namespace kit
