// The interface between the kit's core and a backend (kit/headless, kit/wx). Only backends and the
// core include this; the launcher sees kit.h alone.
//
// The core keeps what the kit believes about every window (rectangle, visibility, state, z-order) and
// tells the native side through NativeWindow; native input comes back through the Deliver* functions,
// which send the messages a Windows window would get, in the same order.
//
// What a backend does beyond this interface:
// - Draws a window from window.GetPaintManager()->GetRoot(), in layout order, clipped to each
//   placed container: GetBkColor, GetBkImage, CurrentImage (state images already chosen), GetText with
//   the font, colour and alignment hints; a Progress's "foreimage" over GetForeRect; list rows take
//   "itemtextcolor" and the item colours from their List. Images are ReadResource bytes.
// - Reports mouse input with DeliverMouseMove/Down/Up/Wheel. When DeliverMouseDown answers HTCAPTION it
//   moves the window with the mouse itself and reports each new place with Window::MovedByUser.
// - Turns the system's close request (Alt+F4, the task bar) into DeliverSysCommand(SC_CLOSE), and its
//   minimise and restore into SC_MINIMIZE and SC_RESTORE.
// - Kit-level paint (WM_PAINT, "windowinit") comes from the core's queue, not from native expose events.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/kit.h"

namespace kit {

// One native window. Every call comes from the UI thread.
class NativeWindow {
 public:
  virtual ~NativeWindow() = default;
  virtual void SetRect(const Rect& rect) = 0;  // screen coordinates
  virtual void SetVisible(bool visible) = 0;
  virtual void SetMinimized(bool minimized) = 0;
  virtual void SetEnabled(bool enabled) = 0;
  // Put on top of the native z-order; the core calls it for each window it raised, bottom first.
  virtual void Raise() = 0;
  virtual void Activate() = 0;
  // Round-rectangle clip of the window's own size; a 0 x 0 corner removes the clip.
  virtual void SetRegion(Size corner) = 0;
  virtual void Invalidate(const Rect& area) = 0;  // client coordinates
  virtual void SetCursor(Cursor cursor) = 0;
  // A browser host asks for a page; its place or visibility changed.
  virtual void Navigate(BrowserHost& host, const std::string& url) = 0;
  virtual void BrowserPlaced(BrowserHost& host) = 0;
  virtual std::optional<std::string> RunScript(BrowserHost& host, const std::string& script) = 0;
  // Shows a page of the host's own (the offline page's HTML) instead of the address. The backend
  // reports the loads of addresses with BrowserHost::LoadFinished and LoadFailed, and turns a link to
  // BrowserHost::kRetryLink into BrowserHost::Retry.
  virtual void ShowPage(BrowserHost& host, const std::string& html) = 0;
  // WM_TIMER for the window every interval: the backend calls DeliverTimer.
  virtual bool SetTimer(unsigned id, unsigned intervalMs) = 0;
  virtual void KillTimer(unsigned id) = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;
  // The native side of a kit window, hidden at first. owner is the owner's native window or null.
  virtual std::unique_ptr<NativeWindow> CreateNativeWindow(Window& window, NativeWindow* owner,
                                                           const Rect& rect) = 0;
  // Called when the kit has nothing queued: handle native events, waiting for at least one (or for
  // Wake) when wait is true.
  virtual void WaitForWork(bool wait) = 0;
  // From any thread: something was posted, WaitForWork should return.
  virtual void Wake() = 0;
  // From any thread; the answer as platform::MessageAnswer. The request's texts are translated already.
  virtual int ShowMessageBox(const platform::MessageBoxRequest& request) = 0;
  // One line of text as the backend draws it: its width and the height of a line (UI thread).
  virtual Size MeasureText(const std::string& text, int pixelSize, bool bold) = 0;
  virtual bool OpenFolder(const std::string& folder) = 0;
  virtual bool SetClipboardText(const std::string& text) = 0;
  virtual platform::DisplayProvider& Display() = 0;
  virtual Rect WorkArea() = 0;
};

// Installs a backend (see UseHeadless, UseWx).
void UseBackend(std::unique_ptr<Backend> backend);
Backend& CurrentBackend();

// Runs one queued item: a posted closure or message, or else one pending paint. False when idle or a
// quit message is pending.
bool DispatchOne();
bool QuitPending();

// Windows in z-order, top first; every created window, shown or not.
std::vector<Window*> ZOrder();
// The top window that is shown (not minimised, its owners not minimised) and contains the point.
Window* WindowAt(Point screen);

// Native input, in screen coordinates, to the window under the mouse (or the one holding the mouse
// after a press). DeliverMouseDown gives the hit-test code, so a backend can start moving the window
// when it is HTCAPTION; HTNOWHERE when the window takes no input (disabled).
LResult DeliverMouseDown(Window& window, Point screen, bool doubleClick);
void DeliverMouseUp(Point screen);
void DeliverMouseMove(Window* window, Point screen);
void DeliverMouseWheel(Window& window, Point screen, int delta);
void DeliverSysCommand(Window& window, WParam command);  // Alt+F4 gives SC_CLOSE
void DeliverTimer(WindowId window, unsigned id);

// Timer ids from here on belong to the kit's own controls (a browser host's load time-out and retry);
// their WM_TIMER never reaches the window.
constexpr unsigned kFirstKitTimerId = 0xFFFF0000u;

}  // namespace kit
