// Mouse and keyboard input from the backend, turned into the messages a Windows window gets, in the
// same order: hit test, mouse activation, then the button message.
#include "kit/core.h"

namespace kit {

namespace {

// The pointer state shared by the Deliver functions. Windows are held by id and looked up again,
// because a handler may destroy them.
struct Mouse {
  Point cursor;
  WindowId capture = 0;  // the window that got the press, until the release
  WindowId under = 0;    // the window that last got a move, for WM_MOUSELEAVE
};

Mouse& TheMouse() {
  static Mouse mouse;
  return mouse;
}

// under is updated before WM_MOUSELEAVE is sent, so a move that comes from the leave handler does
// not send it twice; when the target is unchanged nothing is sent.
void LeaveUnlessUnder(WindowId target) {
  Mouse& mouse = TheMouse();
  if (mouse.under == target) return;
  WindowId previous = mouse.under;
  mouse.under = target;
  if (Window* w = LookupWindow(previous)) w->Dispatch(WM_MOUSELEAVE, 0, 0);
}

}  // namespace

Point GetCursorPos() {
  return TheMouse().cursor;
}

Rect GetScreenRect() {
  platform::DisplayMode mode = platform::CurrentDisplayMode();
  return {0, 0, mode.width, mode.height};
}

Rect GetWorkArea() {
  return CurrentBackend().WorkArea();
}

LResult DeliverMouseDown(Window& window, Point screen, bool doubleClick) {
  Mouse& mouse = TheMouse();
  mouse.cursor = screen;
  if (!window.IsCreated() || !window.IsWindowEnabled()) return HTNOWHERE;
  const WindowId id = window.GetId();
  const LResult hit = window.SendMessage(WM_NCHITTEST, 0, LParamFromPoint(screen));
  Msg msg;
  // A double click becomes WM_LBUTTONDBLCLK in the client area only for a class with CS_DBLCLKS,
  // and otherwise a plain press. Outside the client area it is always the non-client double click.
  if (hit == HTCLIENT) {
    msg = doubleClick && (window.GetClassStyle() & CS_DBLCLKS) ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN;
  } else {
    msg = doubleClick ? WM_NCLBUTTONDBLCLK : WM_NCLBUTTONDOWN;
  }
  // The hit test may have destroyed the window, hence the lookup by id after each message sent.
  Window* w = LookupWindow(id);
  if (w && !w->IsActive()) {
    LResult answer =
        w->SendMessage(WM_MOUSEACTIVATE, static_cast<WParam>(id), MakeLParam(static_cast<int>(hit), msg));
    w = LookupWindow(id);
    if (w && (answer == MA_ACTIVATE || answer == MA_ACTIVATEANDEAT))
      detail::Activate(w, WA_CLICKACTIVE, true);
    // The eat answers swallow the click: the hit is returned but no button message is sent.
    if (answer == MA_ACTIVATEANDEAT || answer == MA_NOACTIVATEANDEAT) return hit;
    w = LookupWindow(id);
  }
  if (!w) return hit;
  if (hit == HTCLIENT) {
    // Only a press in the client area captures the mouse, so only it gets the later WM_LBUTTONUP
    // and the moves in between.
    mouse.capture = id;
    w->Dispatch(msg, MK_LBUTTON, LParamFromPoint(w->ScreenToClient(screen)));
  } else {
    w->Dispatch(msg, static_cast<WParam>(hit), LParamFromPoint(screen));
  }
  return hit;
}

void DeliverMouseUp(Point screen) {
  Mouse& mouse = TheMouse();
  mouse.cursor = screen;
  // The capture is cleared before the release is sent; with no capture the release goes nowhere.
  WindowId captured = mouse.capture;
  mouse.capture = 0;
  if (Window* w = LookupWindow(captured))
    w->Dispatch(WM_LBUTTONUP, 0, LParamFromPoint(w->ScreenToClient(screen)));
}

void DeliverMouseMove(Window* window, Point screen) {
  Mouse& mouse = TheMouse();
  mouse.cursor = screen;
  // While the button is held, every move goes to the capturing window, whichever window is under
  // the point.
  if (Window* captured = LookupWindow(mouse.capture)) {
    captured->Dispatch(WM_MOUSEMOVE, MK_LBUTTON, LParamFromPoint(captured->ScreenToClient(screen)));
    return;
  }
  // A disabled window counts as no window, so the window that was last under the mouse still gets
  // its leave.
  if (window && !window->IsWindowEnabled()) window = nullptr;
  LeaveUnlessUnder(window ? window->GetId() : 0);
  if (!window) return;
  const WindowId id = window->GetId();
  LResult hit = window->SendMessage(WM_NCHITTEST, 0, LParamFromPoint(screen));
  Window* w = LookupWindow(id);
  if (!w) return;
  if (hit == HTCLIENT) {
    w->Dispatch(WM_MOUSEMOVE, 0, LParamFromPoint(w->ScreenToClient(screen)));
  } else {
    // Over the caption the client area has lost the mouse.
    w->Dispatch(WM_MOUSELEAVE, 0, 0);
    if (Window* still = LookupWindow(id))
      still->Dispatch(WM_NCMOUSEMOVE, static_cast<WParam>(hit), LParamFromPoint(screen));
  }
}

void DeliverMouseWheel(Window& window, Point screen, int delta) {
  TheMouse().cursor = screen;
  if (!window.IsCreated() || !window.IsWindowEnabled()) return;
  // The delta goes in the high word as 16 bits: -120 is stored as 0xFF88.
  WParam wParam = static_cast<WParam>(static_cast<std::uint16_t>(delta)) << 16;
  window.Dispatch(WM_MOUSEWHEEL, wParam, LParamFromPoint(screen));
}

void DeliverSysCommand(Window& window, WParam command) {
  if (!window.IsCreated() || !window.IsWindowEnabled()) return;
  window.SendMessage(WM_SYSCOMMAND, command, 0);
}

void DeliverTimer(WindowId window, unsigned id) {
  Window* w = LookupWindow(window);
  if (!w) return;
  // Ids below kFirstKitTimerId are the window's own and arrive as WM_TIMER. Other ids are looked
  // up among the browser hosts of its layout; if several match, the last one visited wins.
  if (id < kFirstKitTimerId) {
    w->Dispatch(WM_TIMER, id, 0);
    return;
  }
  PaintManager* manager = w->GetPaintManager();
  if (!manager || !manager->GetRoot()) return;
  BrowserHost* due = nullptr;
  manager->GetRoot()->ForEach([&](Control& control) {
    auto* host = dynamic_cast<BrowserHost*>(&control);
    if (host && host->GetTimerId() == id) due = host;
  });
  // A timer whose host is gone is stopped, so that it does not tick for nothing.
  if (due) {
    due->TimerFired();
  } else {
    w->KillTimer(id);
  }
}

}  // namespace kit
