// Shared state of the kit's core files: the window registry and z-order, activation, the queue.
// Everything here runs on the UI thread unless it says otherwise.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/backend.h"
#include "kit/kit.h"

namespace kit::detail {

// ---- Windows on the screen (screen.cpp) ----------------------------------------------------------

WindowId NextWindowId();        // any thread
void Register(Window* window);  // on top of the z-order
void Unregister(Window* window);
std::vector<Window*> OwnedBy(const Window* owner);  // direct and indirect, in z-order, top first
// Raises the window and the windows it owns; with ownerToo its topmost owner's whole family first.
void BringToTop(Window* window, bool ownerToo);
// Makes window the active one (null: none), with WM_NCACTIVATE and WM_ACTIVATE to both sides.
void Activate(Window* window, WParam how, bool raise);
// The active window is going away: its owner takes over when it can.
void PassActivation(Window* leaving);
WindowId ActiveId();
bool ShownOnScreen(const Window* window);  // visible, not minimised, no owner minimised

// ---- Queue and loops (message_loop.cpp) ----------------------------------------------------------

bool EnqueueMessage(WindowId window, Msg msg, WParam wParam, LParam lParam);
// Runs the loop until done() or a quit message.
void RunLoopUntil(const std::function<bool()>& done);

struct ModalFrame {
  WindowId window = 0;
  bool done = false;
  int result = 0;
};
std::shared_ptr<ModalFrame> PushModal(WindowId window);
void PopModal(const std::shared_ptr<ModalFrame>& frame);
void EndModal(WindowId window, int result);  // the window was destroyed
// The window of the innermost modal loop still running; 0 when none runs.
WindowId InnermostModal();

// ---- Layout attribute values (attributes.cpp) ----------------------------------------------------

bool ParseBool(const std::string& text);
int ParseInt(const std::string& text, int fallback = 0);
std::vector<int> ParseInts(const std::string& text);  // "1,2,3"; missing or bad numbers give 0
Colour ParseColour(const std::string& text);          // #AARRGGBB or #RRGGBB; 0 when unreadable

}  // namespace kit::detail
