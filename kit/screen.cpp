// Which windows exist, their z-order and the active window: what the window manager keeps in Windows.
// Owned windows stay above their owner, as there.
#include <algorithm>
#include <atomic>

#include "kit/core.h"

namespace kit {

namespace {

// Keeps every registered window in zorder, with index 0 topmost, and the active window only as an
// id where 0 means none. A destroyed window is therefore never reached through the active id.
struct Screen {
  std::vector<Window*> zorder;  // top first
  WindowId active = 0;
};

Screen& TheScreen() {
  static Screen screen;
  return screen;
}

// Ids start at 1 so that 0 can mean "no window" in LookupWindow and in the active id. The counter
// is atomic, so ids can be drawn from any thread.
std::atomic<WindowId> nextId{1};

// Walks the whole owner chain, so a window owned by a window that owner owns counts too. A window
// is never owned by itself.
bool IsOwnedBy(const Window* window, const Window* owner) {
  for (Window* o = window->GetOwner(); o; o = o->GetOwner()) {
    if (o == owner) return true;
  }
  return false;
}

// Moves the windows to the top, keeping their order among themselves.
void RaiseSet(const std::vector<Window*>& set) {
  auto& z = TheScreen().zorder;
  std::vector<Window*> raised;
  // Collects in the current z-order rather than in the set's order, which is what keeps the raised
  // windows' stacking among themselves.
  for (Window* w : z) {
    if (std::find(set.begin(), set.end(), w) != set.end()) raised.push_back(w);
  }
  z.erase(
      std::remove_if(z.begin(), z.end(),
                     [&](Window* w) { return std::find(raised.begin(), raised.end(), w) != raised.end(); }),
      z.end());
  z.insert(z.begin(), raised.begin(), raised.end());
  // Raises native windows bottom-most first, so raised[0] also ends up on top natively.
  for (auto it = raised.rbegin(); it != raised.rend(); ++it) {
    if ((*it)->GetNative()) (*it)->GetNative()->Raise();
  }
}

}  // namespace

Window* LookupWindow(WindowId id) {
  if (id == 0) return nullptr;
  for (Window* w : TheScreen().zorder) {
    if (w->GetId() == id) return w;
  }
  return nullptr;
}

Window* GetActiveWindow() {
  return LookupWindow(TheScreen().active);
}

std::vector<Window*> ZOrder() {
  return TheScreen().zorder;
}

// Scans from the top, so the first shown window containing the point is the one the user sees
// there.
Window* WindowAt(Point screen) {
  for (Window* w : TheScreen().zorder) {
    if (detail::ShownOnScreen(w) && w->GetWindowRect().Contains(screen)) return w;
  }
  return nullptr;
}

namespace detail {

WindowId NextWindowId() {
  return nextId++;
}

void Register(Window* window) {
  auto& z = TheScreen().zorder;
  // A new window starts at the top of the z-order.
  z.insert(z.begin(), window);
}

void Unregister(Window* window) {
  auto& screen = TheScreen();
  screen.zorder.erase(std::remove(screen.zorder.begin(), screen.zorder.end(), window), screen.zorder.end());
  // Clears the active id without sending deactivation messages, so GetActiveWindow gives null
  // afterwards.
  if (screen.active == window->GetId()) screen.active = 0;
}

std::vector<Window*> OwnedBy(const Window* owner) {
  std::vector<Window*> owned;
  for (Window* w : TheScreen().zorder) {
    if (IsOwnedBy(w, owner)) owned.push_back(w);
  }
  return owned;
}

// Keeps owned windows above their owners in three passes. First the whole family of the root owner
// is raised, then the window above them, then its own owned windows above it. Example: root R owns
// A and B, and B owns C; raising B with ownerToo gives C, B, A, R from the top.
void BringToTop(Window* window, bool ownerToo) {
  if (ownerToo) {
    Window* root = window;
    while (root->GetOwner()) root = root->GetOwner();
    std::vector<Window*> family = OwnedBy(root);
    family.push_back(root);
    RaiseSet(family);
  }
  RaiseSet({window});
  RaiseSet(OwnedBy(window));
}

bool ShownOnScreen(const Window* window) {
  if (!window->IsVisible() || window->IsMinimized()) return false;
  for (Window* o = window->GetOwner(); o; o = o->GetOwner()) {
    if (o->IsMinimized()) return false;
  }
  return true;
}

WindowId ActiveId() {
  return TheScreen().active;
}

void Activate(Window* window, WParam how, bool raise) {
  auto& screen = TheScreen();
  // Raising happens even when the window is already active; only the activation messages are
  // skipped then.
  if (window && raise) BringToTop(window, true);
  WindowId newId = window ? window->GetId() : 0;
  if (newId == screen.active) return;
  WindowId oldId = screen.active;
  screen.active = newId;
  // The active id is switched before any message goes out. Each message is followed by a fresh
  // lookup, because a handler may destroy the window it was sent to.
  if (Window* old = LookupWindow(oldId)) {
    old->SendMessage(WM_NCACTIVATE, 0, 0);
    if (Window* still = LookupWindow(oldId)) still->SendMessage(WM_ACTIVATE, WA_INACTIVE, 0);
  }
  if (Window* w = LookupWindow(newId)) {
    if (w->GetNative()) w->GetNative()->Activate();
    w->SendMessage(WM_NCACTIVATE, 1, 0);
    if (Window* still = LookupWindow(newId)) still->SendMessage(WM_ACTIVATE, how, 0);
  }
}

// Does nothing unless the leaving window is the active one. Activation goes to an owner that is
// shown and enabled; otherwise no window is active.
void PassActivation(Window* leaving) {
  if (ActiveId() != leaving->GetId()) return;
  Window* owner = leaving->GetOwner();
  if (owner && ShownOnScreen(owner) && owner->IsWindowEnabled()) {
    Activate(owner, WA_ACTIVE, false);
  } else {
    Activate(nullptr, WA_INACTIVE, false);
  }
}

}  // namespace detail
}  // namespace kit
