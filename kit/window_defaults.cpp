// The default window procedure and the window states it manages.
#include "kit/core.h"

namespace kit {

LResult Window::DefaultHandleMessage(Msg msg, WParam wParam, LParam lParam) {
  switch (msg) {
    case WM_CLOSE:
      Destroy();
      return 0;
    case WM_NCHITTEST:
      // The hit point is compared with the screen rect; outside it gives HTNOWHERE.
      return rect_.Contains(PointFromLParam(lParam)) ? HTCLIENT : HTNOWHERE;
    case WM_MOUSEACTIVATE:
      return MA_ACTIVATE;
    case WM_NCACTIVATE:
      return 1;
    case WM_NCLBUTTONDBLCLK:
      // A double click on the caption maximises or restores a window that has a maximise box.
      if (static_cast<LResult>(wParam) == HTCAPTION && (style_ & WS_MAXIMIZEBOX)) {
        SendMessage(WM_SYSCOMMAND, IsZoomed() ? SC_RESTORE_BY_CAPTION : SC_MAXIMIZE_BY_CAPTION, lParam);
      }
      return 0;
    case WM_SYSCOMMAND:
      // The low four bits are masked off before matching the command.
      switch (wParam & 0xFFF0) {
        case SC_CLOSE:
          SendMessage(WM_CLOSE, 0, 0);
          break;
        case SC_MINIMIZE:
          SetState(State::Minimized);
          break;
        case SC_MAXIMIZE:
          SetState(State::Maximized);
          break;
        case SC_RESTORE:
          // Restoring a minimised window that was maximised before brings it back maximised.
          SetState(IsMinimized() && maximizedBeforeMinimize_ ? State::Maximized : State::Normal);
          break;
        default:
          break;
      }
      return 0;
    default:
      return 0;
  }
}

void Window::SetState(State state) {
  if (!native_ || state == state_) return;
  const WindowId id = id_;
  const State previous = state_;
  // Minimising passes activation on first and leaves rect_ as it is, so later un-minimising to
  // maximised keeps that rect.
  if (state == State::Minimized) {
    // Recorded here for SC_RESTORE to read.
    maximizedBeforeMinimize_ = previous == State::Maximized;
    detail::PassActivation(this);
    if (!LookupWindow(id)) return;
    state_ = State::Minimized;
    native_->SetMinimized(true);
    SendMessage(WM_SIZE, SIZE_MINIMIZED, 0);
    return;
  }
  if (previous == State::Minimized) native_->SetMinimized(false);
  Rect target = rect_;
  if (state == State::Maximized && previous != State::Minimized) {
    Rect screen = GetScreenRect();
    MinMaxInfo info;
    info.maxSize = {screen.Width(), screen.Height()};
    info.maxPosition = {screen.left, screen.top};
    info.maxTrackSize = info.maxSize;
    // The handler may change the screen-sized defaults before the target rect is built from them.
    SendMessage(WM_GETMINMAXINFO, 0, reinterpret_cast<LParam>(&info));
    if (!LookupWindow(id)) return;
    target = {info.maxPosition.x, info.maxPosition.y, info.maxPosition.x + info.maxSize.x,
              info.maxPosition.y + info.maxSize.y};
  } else if (state == State::Normal && previous == State::Maximized) {
    target = normalRect_;
  }
  state_ = state;
  // Measured before ApplyRect, which sends WM_SIZE only on a size change. SendSize covers the
  // unchanged case, so each state change ends with a WM_SIZE carrying the new state.
  const bool resized = target.Width() != rect_.Width() || target.Height() != rect_.Height();
  ApplyRect(target);
  if (!LookupWindow(id)) return;
  if (!resized) SendSize();
  if (!LookupWindow(id)) return;
  RequestPaint(true);
  // A window coming back from minimised is activated if it is visible.
  if (previous == State::Minimized && visible_) detail::Activate(this, WA_ACTIVE, true);
}

void Window::SendSize() {
  SendMessage(WM_SIZE, state_ == State::Maximized ? SIZE_MAXIMIZED : SIZE_RESTORED,
              MakeLParam(rect_.Width(), rect_.Height()));
}

}  // namespace kit
