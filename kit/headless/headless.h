// The headless backend's test API: a virtual screen, a message queue pumped on request, a settable
// display, recorded message boxes, and a player's input (clicks, drags, system commands).
//
// Input helpers deliver the messages a real click would cause, then pump the queue until it is idle,
// so that closed windows and posted work have happened when they return. They return false when the
// player could not have done it: the control is missing, hidden, disabled or covered by another window.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kit/kit.h"

namespace kit::headless {

// ---- Queue ---------------------------------------------------------------------------------------

// Runs queued closures, messages, paints and idle actions until none is left (or a quit message is
// pending, or maxSteps ran out). True when the queue became idle.
bool PumpMessages(int maxSteps = 100000);
// Runs action when the loop has nothing else to do: how a test acts inside ShowModal or MessageLoop.
void RunWhenIdle(std::function<void()> action);
// A loop that waits longer than this for a post from another thread gives up with PostQuitMessage(-1)
// and marks the run as stalled, so a broken test ends instead of hanging. 20 s by default.
void SetIdleTimeout(unsigned milliseconds);
bool Stalled();
// Moves the virtual clock on and delivers the WM_TIMER messages that fall due, in order.
void AdvanceTime(unsigned milliseconds);

// ---- Screen and display --------------------------------------------------------------------------

// Every created window, top first, shown or not; and the top shown window at a screen point.
std::vector<Window*> ZOrder();
Window* WindowAt(Point screen);

void SetDisplayMode(const platform::DisplayMode& mode);
// The next count change requests are refused (the display "does not accept" the mode).
void RefuseDisplayChanges(int count);
int DisplayChangeRequests();                          // accepted and refused
std::vector<platform::DisplayMode> DisplayChanges();  // accepted, in order
// The work area; without one, the whole screen.
void SetWorkArea(std::optional<Rect> area);

// ---- Message boxes -------------------------------------------------------------------------------

// platform::ShowMessageBox is recorded here (with caption and text translated) and answered at once;
// kit::RunMessageBox shows the kit's own box window, which tests answer with a click.
// Answers for the next message boxes, in order; without one a box is answered OK (or No).
void AnswerMessageBoxes(const std::vector<int>& answers);
std::vector<platform::MessageBoxRequest> MessageBoxes();
void ClearMessageBoxes();

// ---- The desktop ---------------------------------------------------------------------------------

// Folders OpenFolder was asked to show, and texts put on the clipboard, in order.
std::vector<std::string> OpenedFolders();
std::vector<std::string> ClipboardTexts();

// ---- Browsers ------------------------------------------------------------------------------------

// A host's request for an address, or (page set) a page of its own shown instead of that address.
struct Navigation {
  WindowId window = 0;
  std::string control;
  std::string url;
  std::string page;
};
std::vector<Navigation> Navigations();
using ScriptHandler = std::function<std::optional<std::string>(BrowserHost& host, const std::string& script)>;
void SetScriptHandler(ScriptHandler handler);  // answers BrowserHost::RunScript

// ---- Input ---------------------------------------------------------------------------------------

// The centre of a shown control, in screen coordinates; nullopt when it is missing or hidden.
std::optional<Point> ControlCenter(Window& window, const std::string& name);
bool ClickControl(Window& window, const std::string& name);
bool HoverControl(Window& window, const std::string& name);
// A click at a screen point goes to the top window there; false when there is none.
bool ClickAt(Point screen);
bool DoubleClickAt(Point screen);
void HoverAt(Point screen);
// The two halves of a click, for a press released elsewhere or a look at the pressed state.
bool PressAt(Point screen);
void ReleaseAt(Point screen);
void ScrollAt(Point screen, int notches);  // positive: away from the user
// A point of the window where its hit test answers HTCAPTION and no other window covers it.
std::optional<Point> FindCaptionPoint(Window& window);
bool DoubleClickCaption(Window& window);
// Presses on the caption, moves by (dx, dy) and releases; false when no caption point exists.
bool DragCaption(Window& window, int dx, int dy);
void SystemCommand(Window& window, WParam command);  // SC_MINIMIZE, SC_RESTORE, ...
void PressAltF4(Window& window);                     // SC_CLOSE

}  // namespace kit::headless
