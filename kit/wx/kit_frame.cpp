#include "kit/wx/kit_frame.h"

#include <wx/dcbuffer.h>
#include <wx/utils.h>

#include "kit/backend.h"
#include "kit/wx/native_window.h"
#include "kit/wx/painter.h"

namespace kit::wxb {

KitFrame::KitFrame(WxNativeWindow* native, wxWindow* parent, const wxString& title, long style,
                   const Rect& rect)
    : wxFrame(parent, wxID_ANY, title, wxPoint(rect.left, rect.top),
              wxSize(std::max(1, rect.Width()), std::max(1, rect.Height())), style),
      native_(native) {
  // Every pixel comes from the paint handler: no background erase, so nothing flickers.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  // The kit lays out everything itself; wx would stretch a frame's only child over the client area.
  Bind(wxEVT_SIZE, [](wxSizeEvent&) {});
  // GTK gives keys only to a focusable child, which a frame without controls lacks; this one sits
  // outside the client area, where it is never seen.
  keys_ = new wxWindow(this, wxID_ANY, wxPoint(-4, -4), wxSize(1, 1), wxWANTS_CHARS);
  Bind(wxEVT_PAINT, &KitFrame::OnPaint, this);
  Bind(wxEVT_LEFT_DOWN, &KitFrame::OnLeftDown, this);
  Bind(wxEVT_LEFT_DCLICK, &KitFrame::OnLeftDClick, this);
  Bind(wxEVT_LEFT_UP, &KitFrame::OnLeftUp, this);
  Bind(wxEVT_MOTION, &KitFrame::OnMotion, this);
  // Entering the window is a move too: X reports a warp into a window as an enter without a motion.
  Bind(wxEVT_ENTER_WINDOW, &KitFrame::OnMotion, this);
  Bind(wxEVT_LEAVE_WINDOW, &KitFrame::OnLeave, this);
  Bind(wxEVT_MOUSEWHEEL, &KitFrame::OnWheel, this);
  Bind(wxEVT_MOUSE_CAPTURE_LOST, &KitFrame::OnCaptureLost, this);
  Bind(wxEVT_CLOSE_WINDOW, &KitFrame::OnClose, this);
  Bind(wxEVT_ICONIZE, &KitFrame::OnIconize, this);
  Bind(wxEVT_CHAR_HOOK, &KitFrame::OnCharHook, this);
  Bind(wxEVT_MOVE, &KitFrame::OnMove, this);
}

KitFrame::Busy::~Busy() {
  if (--frame_.busy_ == 0 && frame_.retired_) frame_.Destroy();
}

void KitFrame::Retire() {
  native_ = nullptr;
  dragging_ = false;
  if (HasCapture()) ReleaseMouse();
  Hide();
  retired_ = true;
  if (busy_ == 0) Destroy();  // deferred by wx until its next idle time
}

Window* KitFrame::KitWindow() const {
  return native_ ? native_->GetWindow() : nullptr;
}

// The kit's idea of where the window is decides its client coordinates, so that hit tests agree with
// what was painted even while the window system is still catching up with a move.
Point KitFrame::ToScreen(const wxPoint& client) const {
  if (native_) {
    const Rect& rect = native_->GetRect();
    return {rect.left + client.x, rect.top + client.y};
  }
  wxPoint screen = ClientToScreen(client);
  return {screen.x, screen.y};
}

void KitFrame::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  Busy busy(*this);
  if (Window* window = KitWindow()) {
    wxRect box = GetUpdateRegion().GetBox();
    PaintWindow(dc, *window, {box.x, box.y, box.x + box.width, box.y + box.height});
  } else {
    dc.SetBackground(*wxBLACK_BRUSH);
    dc.Clear();
  }
}

void KitFrame::OnLeftDown(wxMouseEvent& event) {
  Busy busy(*this);
  Press(event.GetPosition(), false);
}

void KitFrame::OnLeftDClick(wxMouseEvent& event) {
  Busy busy(*this);
  Press(event.GetPosition(), true);
}

void KitFrame::Press(const wxPoint& client, bool doubleClick) {
  Window* window = KitWindow();
  if (!window || dragging_) return;
  LResult hit = DeliverMouseDown(*window, ToScreen(client), doubleClick);
  // A handler may have destroyed the window, or run a nested loop in which the button came up.
  window = KitWindow();
  if (!window || !wxGetMouseState().LeftIsDown()) return;
  if (hit == HTCAPTION && !doubleClick) {
    dragging_ = true;
    // Where the press happened, not where the mouse is now: it may have moved on while the press
    // waited in the queue.
    dragMouse_ = ClientToScreen(client);
    dragRect_ = window->GetWindowRect();
  } else if (hit != HTCLIENT) {
    return;
  }
  // Hold the mouse so that the release (or the drag) is seen outside the window too.
  if (!HasCapture()) CaptureMouse();
}

void KitFrame::OnLeftUp(wxMouseEvent& event) {
  Busy busy(*this);
  Release(event.GetPosition());
}

void KitFrame::TakeKeyboard() {
  keys_->SetFocus();
}

void KitFrame::Release(const wxPoint& client) {
  // Let go first: the release may open a modal window that needs the mouse.
  if (HasCapture()) ReleaseMouse();
  if (dragging_) {
    // Motion may have been merged away: the window ends where the mouse is.
    DragTo(wxGetMousePosition());
    dragging_ = false;
    return;
  }
  DeliverMouseUp(ToScreen(client));
}

void KitFrame::DragTo(const wxPoint& mouse) {
  Window* window = KitWindow();
  if (!window) return;
  Rect target = dragRect_.Offset(mouse.x - dragMouse_.x, mouse.y - dragMouse_.y);
  // The core moves the frame and sends WM_MOVE, as Windows does while a caption is dragged.
  if (target != window->GetWindowRect()) window->MovedByUser(target);
}

void KitFrame::EndDrag() {
  dragging_ = false;
  if (HasCapture()) ReleaseMouse();
}

void KitFrame::OnMotion(wxMouseEvent& event) {
  Busy busy(*this);
  Window* window = KitWindow();
  if (!window) return;
  if (dragging_) {
    if (!event.LeftIsDown()) {
      EndDrag();
      return;
    }
    DragTo(wxGetMousePosition());
    return;
  }
  DeliverMouseMove(window, ToScreen(event.GetPosition()));
  if ((window = KitWindow())) UpdateToolTip(*window);
}

void KitFrame::OnLeave(wxMouseEvent& event) {
  Busy busy(*this);
  // While the mouse is held the kit keeps sending moves to the pressed window; a leave means nothing.
  if (dragging_ || HasCapture() || !native_) return;
  DeliverMouseMove(nullptr, ToScreen(event.GetPosition()));
}

void KitFrame::OnWheel(wxMouseEvent& event) {
  Busy busy(*this);
  Window* window = KitWindow();
  if (!window || event.GetWheelAxis() != wxMOUSE_WHEEL_VERTICAL) return;
  DeliverMouseWheel(*window, ToScreen(event.GetPosition()), event.GetWheelRotation());
}

void KitFrame::OnCaptureLost(wxMouseCaptureLostEvent&) {
  dragging_ = false;
}

void KitFrame::OnClose(wxCloseEvent& event) {
  Busy busy(*this);
  // The window manager's close (and Alt+F4 through it) is a system command; the kit window decides.
  if (event.CanVeto()) event.Veto();
  if (Window* window = KitWindow()) DeliverSysCommand(*window, SC_CLOSE);
}

void KitFrame::OnIconize(wxIconizeEvent& event) {
  Busy busy(*this);
  Window* window = KitWindow();
  if (!window) return;
  const bool iconized = event.IsIconized();
  if (iconized == window->IsMinimized()) return;  // our own request coming back
  DeliverSysCommand(*window, iconized ? SC_MINIMIZE : SC_RESTORE);
  // A window that refuses the command keeps its state; the native one follows the kit.
  window = KitWindow();
  if (window && window->IsMinimized() != iconized) Iconize(window->IsMinimized());
}

void KitFrame::OnCharHook(wxKeyEvent& event) {
  Busy busy(*this);
  // Window managers turn Alt+F4 into a close request themselves; without one the frame sees the key.
  if (event.GetKeyCode() == WXK_F4 && event.GetModifiers() == wxMOD_ALT) {
    if (Window* window = KitWindow()) DeliverSysCommand(*window, SC_CLOSE);
    return;
  }
  event.Skip();
}

void KitFrame::OnMove(wxMoveEvent& event) {
  Busy busy(*this);
  event.Skip();
  if (native_ && !dragging_) native_->NativeMoved(GetPosition());
}

void KitFrame::UpdateToolTip(Window& window) {
  PaintManager* manager = window.GetPaintManager();
  Control* hot = manager ? manager->GetHotControl() : nullptr;
  std::string tip = hot ? hot->GetToolTip() : std::string();
  if (tip == toolTip_) return;
  toolTip_ = tip;
  if (tip.empty()) {
    UnsetToolTip();
  } else {
    SetToolTip(wxString::FromUTF8(tip));
  }
}

}  // namespace kit::wxb
