// What windows and controls are told: the message numbers and values the behaviour is written in (the
// backend turns native events into them), control events and notifications.
#pragma once

#include <cstdint>
#include <string>

#include "kit/geometry.h"

namespace kit {

class Container;
class Control;
class NativeWindow;
class PaintManager;
class Window;

using Msg = std::uint32_t;
using WParam = std::uintptr_t;
using LParam = std::intptr_t;
using LResult = std::intptr_t;

// Two signed 16-bit values packed the Windows way (x in the low word).
constexpr LParam MakeLParam(int low, int high) {
  return static_cast<LParam>(static_cast<std::uint32_t>(static_cast<std::uint16_t>(low)) |
                             (static_cast<std::uint32_t>(static_cast<std::uint16_t>(high)) << 16));
}
constexpr int LowWord(LParam value) {
  return static_cast<std::int16_t>(value & 0xFFFF);
}
constexpr int HighWord(LParam value) {
  return static_cast<std::int16_t>((value >> 16) & 0xFFFF);
}
inline Point PointFromLParam(LParam value) {
  return {LowWord(value), HighWord(value)};
}
inline LParam LParamFromPoint(Point p) {
  return MakeLParam(p.x, p.y);
}

constexpr Msg WM_CREATE = 0x0001;
constexpr Msg WM_DESTROY = 0x0002;
constexpr Msg WM_MOVE = 0x0003;  // lParam: client origin in screen coordinates
constexpr Msg WM_SIZE = 0x0005;  // wParam: SIZE_*, lParam: client width and height
constexpr Msg WM_ACTIVATE = 0x0006;
constexpr Msg WM_ENABLE = 0x000A;
constexpr Msg WM_PAINT = 0x000F;
constexpr Msg WM_CLOSE = 0x0010;
constexpr Msg WM_QUIT = 0x0012;
constexpr Msg WM_SHOWWINDOW = 0x0018;
constexpr Msg WM_MOUSEACTIVATE = 0x0021;  // wParam: the window, lParam: hit code and mouse message
constexpr Msg WM_GETMINMAXINFO = 0x0024;  // lParam: MinMaxInfo*
constexpr Msg WM_NCCALCSIZE = 0x0083;
constexpr Msg WM_NCHITTEST = 0x0084;  // lParam: cursor in screen coordinates
constexpr Msg WM_NCPAINT = 0x0085;
constexpr Msg WM_NCACTIVATE = 0x0086;  // wParam: 1 activating, 0 deactivating
constexpr Msg WM_NCMOUSEMOVE = 0x00A0;
constexpr Msg WM_NCLBUTTONDOWN = 0x00A1;  // wParam: hit code, lParam: screen point
constexpr Msg WM_NCLBUTTONUP = 0x00A2;
constexpr Msg WM_NCLBUTTONDBLCLK = 0x00A3;
constexpr Msg WM_KEYDOWN = 0x0100;
constexpr Msg WM_KEYUP = 0x0101;
constexpr Msg WM_SYSKEYDOWN = 0x0104;
constexpr Msg WM_SYSCOMMAND = 0x0112;
constexpr Msg WM_TIMER = 0x0113;      // wParam: timer id
constexpr Msg WM_MOUSEMOVE = 0x0200;  // lParam: client point
constexpr Msg WM_LBUTTONDOWN = 0x0201;
constexpr Msg WM_LBUTTONUP = 0x0202;
constexpr Msg WM_LBUTTONDBLCLK = 0x0203;
constexpr Msg WM_RBUTTONDOWN = 0x0204;
constexpr Msg WM_RBUTTONUP = 0x0205;
constexpr Msg WM_MOUSEWHEEL = 0x020A;  // high word of wParam: wheel delta, 120 per notch
constexpr Msg WM_MOUSELEAVE = 0x02A3;
constexpr Msg WM_USER = 0x0400;

// Virtual keys (wParam of WM_KEYDOWN).
constexpr WParam VK_RETURN = 0x0D;
constexpr WParam VK_ESCAPE = 0x1B;

// System commands (wParam of WM_SYSCOMMAND; the low four bits carry extra information).
constexpr WParam SC_SIZE = 0xF000;
constexpr WParam SC_MOVE = 0xF010;
constexpr WParam SC_MINIMIZE = 0xF020;
constexpr WParam SC_MAXIMIZE = 0xF030;
constexpr WParam SC_MAXIMIZE_BY_CAPTION = 0xF032;  // a double click on the caption asks for this
constexpr WParam SC_CLOSE = 0xF060;
constexpr WParam SC_RESTORE = 0xF120;
constexpr WParam SC_RESTORE_BY_CAPTION = 0xF122;

// Hit-test codes (result of WM_NCHITTEST).
constexpr LResult HTERROR = -2;
constexpr LResult HTTRANSPARENT = -1;
constexpr LResult HTNOWHERE = 0;
constexpr LResult HTCLIENT = 1;
constexpr LResult HTCAPTION = 2;

// WM_SIZE kinds.
constexpr WParam SIZE_RESTORED = 0;
constexpr WParam SIZE_MINIMIZED = 1;
constexpr WParam SIZE_MAXIMIZED = 2;

// WM_MOUSEACTIVATE results.
constexpr LResult MA_ACTIVATE = 1;
constexpr LResult MA_ACTIVATEANDEAT = 2;
constexpr LResult MA_NOACTIVATE = 3;
constexpr LResult MA_NOACTIVATEANDEAT = 4;

// WM_ACTIVATE kinds.
constexpr WParam WA_INACTIVE = 0;
constexpr WParam WA_ACTIVE = 1;
constexpr WParam WA_CLICKACTIVE = 2;

constexpr WParam MK_LBUTTON = 0x0001;

// SetWindowPos flags.
constexpr std::uint32_t SWP_NOSIZE = 0x0001;
constexpr std::uint32_t SWP_NOMOVE = 0x0002;
constexpr std::uint32_t SWP_NOZORDER = 0x0004;
constexpr std::uint32_t SWP_NOREDRAW = 0x0008;
constexpr std::uint32_t SWP_NOACTIVATE = 0x0010;
constexpr std::uint32_t SWP_FRAMECHANGED = 0x0020;
constexpr std::uint32_t SWP_SHOWWINDOW = 0x0040;
constexpr std::uint32_t SWP_HIDEWINDOW = 0x0080;
constexpr std::uint32_t SWP_NOOWNERZORDER = 0x0200;

// Window styles.
constexpr std::uint32_t WS_OVERLAPPED = 0x00000000;
constexpr std::uint32_t WS_POPUP = 0x80000000;
constexpr std::uint32_t WS_CHILD = 0x40000000;
constexpr std::uint32_t WS_MINIMIZE = 0x20000000;
constexpr std::uint32_t WS_VISIBLE = 0x10000000;
constexpr std::uint32_t WS_DISABLED = 0x08000000;
constexpr std::uint32_t WS_CLIPSIBLINGS = 0x04000000;
constexpr std::uint32_t WS_CLIPCHILDREN = 0x02000000;
constexpr std::uint32_t WS_MAXIMIZE = 0x01000000;
constexpr std::uint32_t WS_BORDER = 0x00800000;
constexpr std::uint32_t WS_DLGFRAME = 0x00400000;
constexpr std::uint32_t WS_CAPTION = WS_BORDER | WS_DLGFRAME;
constexpr std::uint32_t WS_SYSMENU = 0x00080000;
constexpr std::uint32_t WS_THICKFRAME = 0x00040000;
constexpr std::uint32_t WS_MINIMIZEBOX = 0x00020000;
constexpr std::uint32_t WS_MAXIMIZEBOX = 0x00010000;
constexpr std::uint32_t WS_OVERLAPPEDWINDOW =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;

// Class styles.
constexpr std::uint32_t CS_VREDRAW = 0x0001;
constexpr std::uint32_t CS_HREDRAW = 0x0002;
constexpr std::uint32_t CS_DBLCLKS = 0x0008;
constexpr std::uint32_t CS_SAVEBITS = 0x0800;

// What WM_GETMINMAXINFO's lParam points to: filled with the screen's values, changed by the handler.
struct MinMaxInfo {
  Point reserved;
  Point maxSize;
  Point maxPosition;
  Point minTrackSize;
  Point maxTrackSize;
};

// ---- Control events and notifications ------------------------------------------------------------

// Events a control receives from its paint manager. The button-down value is fixed: handlers compare
// against 13.
enum EventType : int {
  kEventMouseEnter = 1,
  kEventMouseLeave = 2,
  kEventMouseMove = 3,
  kEventButtonDown = 13,
  kEventButtonUp = 14,
  kEventScrollWheel = 16,
};

struct ControlEvent {
  int type = 0;
  Control* sender = nullptr;
  Point pos;  // client coordinates of the window
  WParam wParam = 0;
  LParam lParam = 0;
  std::uint32_t timestamp = 0;
};
using EventHandler = std::function<bool(const ControlEvent&)>;

// Handlers run in the order they were added; one returning false stops the rest and the control's
// own handling of the event.
class EventSource {
 public:
  void Add(EventHandler handler);
  EventSource& operator+=(EventHandler handler) {
    Add(std::move(handler));
    return *this;
  }
  bool Fire(const ControlEvent& event);
  bool Empty() const { return handlers_.empty(); }
  void Clear() { handlers_.clear(); }

 private:
  std::vector<EventHandler> handlers_;
};

// Notifications a paint manager sends to its notifiers: "windowinit" (first paint), "click" (buttons
// and options), "itemclick" (list rows), "itemselect" (a list's selection changed).
struct Notification {
  std::string type;
  Control* sender = nullptr;
  Point pos;
  WParam wParam = 0;
  LParam lParam = 0;
  std::uint32_t timestamp = 0;
};

class INotify {
 public:
  virtual ~INotify() = default;
  virtual void Notify(Notification& notification) = 0;
};

// Sees queued and input messages of a window before the window does; setting handled stops them.
class IMessageFilter {
 public:
  virtual ~IMessageFilter() = default;
  virtual LResult MessageFilter(Msg msg, WParam wParam, LParam lParam, bool& handled) = 0;
};

}  // namespace kit
