// A player's hands on the virtual screen.
#include "kit/backend.h"
#include "kit/headless/headless.h"

namespace kit::headless {

namespace {

// Hit tests walk the layout, so the caption search samples every few pixels; captions are larger.
constexpr int kCaptionSearchStep = 3;

// Press and release at a point of the top window; false when no window there takes input.
bool Press(Point screen, bool doubleClick) {
  Window* window = kit::WindowAt(screen);
  const WindowId id = window ? window->GetId() : 0;
  if (!PressAt(screen)) return false;
  DeliverMouseUp(screen);
  if (doubleClick) {
    if (Window* again = LookupWindow(id)) DeliverMouseDown(*again, screen, true);
    DeliverMouseUp(screen);
  }
  return true;
}

}  // namespace

std::vector<Window*> ZOrder() {
  return kit::ZOrder();
}

Window* WindowAt(Point screen) {
  return kit::WindowAt(screen);
}

std::optional<Point> ControlCenter(Window& window, const std::string& name) {
  PaintManager* manager = window.GetPaintManager();
  Control* control = manager ? manager->FindControl(name) : nullptr;
  if (!control || !control->IsShown()) return std::nullopt;
  return window.ClientToScreen(control->GetPos().Center());
}

namespace {

// The point where the player would put the mouse on a control; nullopt when it cannot be reached.
std::optional<Point> ReachableCenter(Window& window, const std::string& name) {
  std::optional<Point> center = ControlCenter(window, name);
  if (!center || kit::WindowAt(*center) != &window) return std::nullopt;
  Control* control = window.GetPaintManager()->FindControl(name);
  if (window.GetPaintManager()->FindControl(window.ScreenToClient(*center)) != control) return std::nullopt;
  return center;
}

}  // namespace

bool ClickControl(Window& window, const std::string& name) {
  std::optional<Point> center = ReachableCenter(window, name);
  return center && ClickAt(*center);
}

bool HoverControl(Window& window, const std::string& name) {
  std::optional<Point> center = ReachableCenter(window, name);
  if (!center) return false;
  HoverAt(*center);
  return true;
}

bool ClickAt(Point screen) {
  bool done = Press(screen, false);
  PumpMessages();
  return done;
}

bool DoubleClickAt(Point screen) {
  bool done = Press(screen, true);
  PumpMessages();
  return done;
}

bool PressAt(Point screen) {
  Window* window = kit::WindowAt(screen);
  if (!window) return false;
  const WindowId id = window->GetId();
  DeliverMouseMove(window, screen);
  window = LookupWindow(id);
  return window && DeliverMouseDown(*window, screen, false) != HTNOWHERE;
}

void ReleaseAt(Point screen) {
  DeliverMouseUp(screen);
  PumpMessages();
}

void HoverAt(Point screen) {
  DeliverMouseMove(kit::WindowAt(screen), screen);
  PumpMessages();
}

void ScrollAt(Point screen, int notches) {
  if (Window* window = kit::WindowAt(screen)) DeliverMouseWheel(*window, screen, notches * 120);
  PumpMessages();
}

std::optional<Point> FindCaptionPoint(Window& window) {
  Rect rect = window.GetWindowRect();
  for (int y = rect.top; y < rect.bottom; y += kCaptionSearchStep) {
    for (int x = rect.left; x < rect.right; x += kCaptionSearchStep) {
      Point p{x, y};
      if (kit::WindowAt(p) == &window && window.SendMessage(WM_NCHITTEST, 0, LParamFromPoint(p)) == HTCAPTION)
        return p;
    }
  }
  return std::nullopt;
}

bool DoubleClickCaption(Window& window) {
  std::optional<Point> point = FindCaptionPoint(window);
  return point && DoubleClickAt(*point);
}

bool DragCaption(Window& window, int dx, int dy) {
  std::optional<Point> from = FindCaptionPoint(window);
  if (!from) return false;
  const WindowId id = window.GetId();
  const Point to{from->x + dx, from->y + dy};
  DeliverMouseMove(&window, *from);
  Window* w = LookupWindow(id);
  LResult hit = w ? DeliverMouseDown(*w, *from, false) : HTNOWHERE;
  w = LookupWindow(id);
  bool moved = hit == HTCAPTION && w;
  // The system moves a window dragged by its caption; a press in the client area only gets the release.
  if (moved) {
    w->MovedByUser(w->GetWindowRect().Offset(dx, dy));
  } else {
    DeliverMouseUp(to);
  }
  DeliverMouseMove(kit::WindowAt(to), to);
  PumpMessages();
  return moved;
}

void SystemCommand(Window& window, WParam command) {
  DeliverSysCommand(window, command);
  PumpMessages();
}

void PressAltF4(Window& window) {
  SystemCommand(window, SC_CLOSE);
}

}  // namespace kit::headless
