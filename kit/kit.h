// The window kit: skinned windows drawn from layouts in the skin archive.
//
// Windows, paint managers and controls belong to the UI thread (the thread that chose the backend).
// The one operation any thread may call is Post(), which runs a closure on the UI thread. Messages carry
// the Windows values the launcher's behaviour is written in; the backend turns native events into them.
// Texts are UTF-8.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace kit {

class Container;
class Control;
class NativeWindow;
class PaintManager;
class Window;

// ---- Geometry ------------------------------------------------------------------------------------

struct Point {
  int x = 0;
  int y = 0;
  friend bool operator==(const Point& a, const Point& b) { return a.x == b.x && a.y == b.y; }
  friend bool operator!=(const Point& a, const Point& b) { return !(a == b); }
};

struct Size {
  int cx = 0;
  int cy = 0;
  friend bool operator==(const Size& a, const Size& b) { return a.cx == b.cx && a.cy == b.cy; }
  friend bool operator!=(const Size& a, const Size& b) { return !(a == b); }
};

// Right and bottom are exclusive, as in Windows.
struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool IsEmpty() const { return right <= left || bottom <= top; }
  bool Contains(Point p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
  Rect Offset(int dx, int dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
  Point TopLeft() const { return {left, top}; }
  Point Center() const { return {left + Width() / 2, top + Height() / 2}; }
  friend bool operator==(const Rect& a, const Rect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
  }
  friend bool operator!=(const Rect& a, const Rect& b) { return !(a == b); }
};

// ---- Messages ------------------------------------------------------------------------------------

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

// ---- Controls ------------------------------------------------------------------------------------

using Colour = std::uint32_t;  // 0xAARRGGBB; 0 means none
enum class Align { Left, Center, Right };
// The mouse pointer over a control: the system's arrow, or the hand of something to press.
enum class Cursor { kArrow, kHand };

// The plain control (an image in a layout). Positions are absolute in the window's client area. The
// "fixed" position is the one the layout gave; SetPos moves the control without changing it.
class Control {
 public:
  Control();
  virtual ~Control();
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  virtual std::string GetClass() const { return "ControlUI"; }

  const std::string& GetName() const { return name_; }
  void SetName(const std::string& name) { name_ = name; }
  const std::string& GetText() const { return text_; }
  virtual void SetText(const std::string& text);
  const std::string& GetToolTip() const { return toolTip_; }
  void SetToolTip(const std::string& text) { toolTip_ = text; }

  bool IsEnabled() const { return enabled_; }
  virtual void SetEnabled(bool enabled);
  bool IsVisible() const { return visible_; }  // the control's own flag
  bool IsShown() const;                        // visible, and every parent visible too
  virtual void SetVisible(bool visible);

  const Rect& GetPos() const { return pos_; }
  virtual void SetPos(const Rect& pos);
  Point GetFixedXY() const { return {fixed_.left, fixed_.top}; }
  int GetFixedWidth() const { return fixed_.Width(); }
  int GetFixedHeight() const { return fixed_.Height(); }
  // Sets the layout position and moves the control there.
  void SetFixedPos(const Rect& pos);

  // Every layout attribute, kept as written ("normalimage", "textcolor", ...). Derived classes read
  // their own ones; unknown ones are kept for the backend.
  virtual void SetAttribute(const std::string& name, const std::string& value);
  std::string GetAttribute(const std::string& name) const;
  bool HasAttribute(const std::string& name) const { return attributes_.count(name) != 0; }

  // Drawing hints for the backend.
  int GetFontSize() const { return fontSize_; }
  bool IsBold() const { return bold_; }
  Align GetAlign() const { return align_; }
  Colour GetTextColor() const { return textColor_; }
  Colour GetDisabledTextColor() const { return disabledTextColor_; }
  Colour GetBkColor() const { return bkColor_; }
  std::string GetBkImage() const { return GetAttribute("bkimage"); }
  // The pointer over the control while it is enabled ("cursor": "hand" or the arrow).
  Cursor GetCursor() const { return GetAttribute("cursor") == "hand" ? Cursor::kHand : Cursor::kArrow; }
  // The state image to draw now: disabled, pushed, hot or normal, falling back to "normalimage".
  virtual std::string CurrentImage() const;

  void SetUserData(void* data) { userData_ = data; }
  void* GetUserData() const { return userData_; }
  EventSource& Events() { return events_; }

  bool IsHot() const { return hot_; }
  bool IsPushed() const { return pushed_; }

  Container* GetParent() const { return parent_; }
  PaintManager* GetManager() const { return manager_; }
  Window* GetWindow() const;

  // The deepest shown control at a client point, this one included; null when the point is outside.
  virtual Control* FindAt(Point p);
  // This control or a descendant with the name; the first in layout order.
  virtual Control* FindByName(const std::string& name);
  // Calls f for this control and every descendant, in layout order.
  virtual void ForEach(const std::function<void(Control&)>& f);

  void Invalidate();

  // Runs the handlers of Events(), then, unless one refused or the control was destroyed meanwhile,
  // the control's own handling.
  void DoEvent(const ControlEvent& event);

  // Expires when the control is destroyed: lets code that runs handlers notice a removed control.
  std::weak_ptr<void> Lifetime() const { return alive_; }

  // Called by containers and the paint manager.
  void SetParent(Container* parent) { parent_ = parent; }
  virtual void SetManager(PaintManager* manager);
  void SetHot(bool hot);
  void SetPushed(bool pushed);

 protected:
  // The control's own reaction to an event; the base tracks nothing, buttons click, rows select.
  virtual void HandleEvent(const ControlEvent& event);

 private:
  std::string name_;
  std::string text_;
  std::string toolTip_;
  bool enabled_ = true;
  bool visible_ = true;
  bool hot_ = false;
  bool pushed_ = false;
  Rect pos_;
  Rect fixed_;
  int fontSize_ = 12;
  bool bold_ = false;
  Align align_ = Align::Left;
  Colour textColor_ = 0xFF000000;
  Colour disabledTextColor_ = 0xFF808080;
  Colour bkColor_ = 0;
  std::map<std::string, std::string> attributes_;
  void* userData_ = nullptr;
  EventSource events_;
  Container* parent_ = nullptr;
  PaintManager* manager_ = nullptr;
  std::shared_ptr<int> alive_;
};

// Groups children; it owns them. Later children lie above earlier ones.
class Container : public Control {
 public:
  std::string GetClass() const override { return "ContainerUI"; }

  // Takes the child; false when refused (the child is then destroyed).
  virtual bool Add(std::unique_ptr<Control> child);
  virtual bool Remove(Control* child);  // destroys the child
  virtual void RemoveAll();
  int GetCount() const { return static_cast<int>(items_.size()); }
  Control* GetItemAt(int index) const;
  int GetItemIndex(const Control* child) const;

  Control* FindAt(Point p) override;
  Control* FindByName(const std::string& name) override;
  void ForEach(const std::function<void(Control&)>& f) override;
  void SetManager(PaintManager* manager) override;

 protected:
  std::vector<std::unique_ptr<Control>> items_;
};

// Sends "click" when pressed and released over it.
class Button : public Control {
 public:
  std::string GetClass() const override { return "ButtonUI"; }

 protected:
  void HandleEvent(const ControlEvent& event) override;
  // The click: sends the notification; options change their state afterwards.
  virtual void Activate();
};

// A button with a selected state. Options of one non-empty group exclude each other; an option
// without a group toggles on its own. A click sends "click" first and changes the state afterwards,
// so a handler sees the state from before the click.
class Option : public Button {
 public:
  std::string GetClass() const override { return "OptionUI"; }
  bool IsSelected() const { return selected_; }
  void Selected(bool selected);
  const std::string& GetGroup() const { return group_; }
  void SetGroup(const std::string& group) { group_ = group; }
  void SetAttribute(const std::string& name, const std::string& value) override;
  std::string CurrentImage() const override;

 protected:
  void Activate() override;

 private:
  bool selected_ = false;
  std::string group_;
};

class Text : public Control {
 public:
  std::string GetClass() const override { return "TextUI"; }
};

// Values are kept within [min, max].
class Progress : public Control {
 public:
  std::string GetClass() const override { return "ProgressUI"; }
  int GetMinValue() const { return min_; }
  int GetMaxValue() const { return max_; }
  int GetValue() const { return value_; }
  void SetMinValue(int value);
  void SetMaxValue(int value);
  void SetValue(int value);
  // The filled part of the bar, from the left edge.
  Rect GetForeRect() const;
  void SetAttribute(const std::string& name, const std::string& value) override;

 private:
  int min_ = 0;
  int max_ = 100;
  int value_ = 0;
};

class List;

// A row of a list, made at run time. Pressing it sends the button-down event to its handlers first;
// unless one refuses, the row then selects itself and sends "itemclick".
class ListRow : public Control {
 public:
  std::string GetClass() const override { return "ListLabelElementUI"; }
  bool IsSelected() const { return selected_; }
  List* GetList() const;
  int GetIndex() const;
  std::string CurrentImage() const override;  // the list's item images

  void SetSelectedFlag(bool selected) { selected_ = selected; }  // by the list

 protected:
  void HandleEvent(const ControlEvent& event) override;

 private:
  bool selected_ = false;
};

// Rows of "itemheight" pixels from the list's top, the whole list wide; the wheel scrolls by rows.
class List : public Container {
 public:
  std::string GetClass() const override { return "ListUI"; }
  bool Add(std::unique_ptr<Control> row) override;  // refuses anything but a ListRow
  bool Remove(Control* row) override;
  void RemoveAll() override;
  int GetCurSel() const { return curSel_; }
  // Selects a row (-1: none); sends "itemselect" when the selection changes.
  bool SelectItem(int index);
  int GetItemHeight() const { return itemHeight_; }
  int GetScrollRow() const { return scrollRow_; }
  void SetScrollRow(int firstRow);
  void SetPos(const Rect& pos) override;
  void SetAttribute(const std::string& name, const std::string& value) override;
  Control* FindAt(Point p) override;

 protected:
  void HandleEvent(const ControlEvent& event) override;

 private:
  void LayoutRows();
  int curSel_ = -1;
  int itemHeight_ = 27;
  int scrollRow_ = 0;
};

// Hosts a web page at the control's rectangle (a web view in the wx backend).
//
// Offline page: a host given one (layout attribute "offlinepage", a page of the skin archive, or
// SetOfflinePage) shows it in place of a page that cannot be loaded: no such host, refused, no answer
// within the load time-out ("loadtimeout", 30000 ms), or an HTTP error status. It then loads its
// address again every retry interval ("retryinterval", 60000 ms) and whenever the offline page follows
// a link to kRetryLink. Without an offline page a failed load is left to the browser.
//
// Loading surface: until a page (the address's or the offline page) has painted, the host shows a
// surface of its own instead of an empty browser: its "bkcolor" (else the window's) with kLoadingText,
// translated, in its "textcolor" at its "font" size.
class BrowserHost : public Control {
 public:
  static constexpr unsigned kDefaultRetryMs = 60000;
  static constexpr unsigned kDefaultLoadTimeoutMs = 30000;
  static constexpr const char* kRetryLink = "kit:retry";
  static constexpr const char* kLoadingText = "正在加载…";

  std::string GetClass() const override { return "BrowserUI"; }
  // Asks the backend to load the address; false when the control has no window yet.
  bool Navigate(const std::string& url);
  const std::string& GetUrl() const { return url_; }
  // Runs a script in the page; its result as text, nullopt when there is no page or it failed.
  std::optional<std::string> RunScript(const std::string& script);
  void SetPos(const Rect& pos) override;
  void SetVisible(bool visible) override;
  void SetAttribute(const std::string& name, const std::string& value) override;

  void SetOfflinePage(const std::string& resource) { offlinePage_ = resource; }
  const std::string& GetOfflinePage() const { return offlinePage_; }
  void SetRetryInterval(unsigned ms) { retryMs_ = ms; }
  unsigned GetRetryInterval() const { return retryMs_; }
  void SetLoadTimeout(unsigned ms) { loadTimeoutMs_ = ms; }
  unsigned GetLoadTimeout() const { return loadTimeoutMs_; }
  // The offline page stands in for the address now.
  bool IsOffline() const { return state_ == State::kOffline; }
  // Why the last load failed ("" before any failure).
  const std::string& GetFailure() const { return failure_; }
  // Loads the address again (the retry link, the retry timer).
  void Retry();

  // From the backend: the page of the address has loaded, or it could not be loaded.
  void LoadFinished();
  void LoadFailed(const std::string& reason);
  // A page has painted in the host: the loading surface is done with, for good.
  bool PagePainted() const { return pagePainted_; }
  void SetPagePainted();
  // From the kit: this host's timer fell due.
  void TimerFired();
  unsigned GetTimerId() const { return timerId_; }

 private:
  enum class State { kIdle, kLoading, kLoaded, kOffline };
  bool Watched() const { return !offlinePage_.empty(); }
  void StopTimer();

  std::string url_;
  std::string offlinePage_;
  unsigned retryMs_ = kDefaultRetryMs;
  unsigned loadTimeoutMs_ = kDefaultLoadTimeoutMs;
  State state_ = State::kIdle;
  std::string failure_;
  bool pagePainted_ = false;
  unsigned timerId_ = 0;  // 0 until the host first needs its timer
};

// ---- Paint manager -------------------------------------------------------------------------------

// One per window: holds the layout, finds controls, turns mouse messages into control events and
// notifications, and sends "windowinit" at the window's first paint.
class PaintManager {
 public:
  PaintManager();
  ~PaintManager();
  PaintManager(const PaintManager&) = delete;
  PaintManager& operator=(const PaintManager&) = delete;

  void Init(Window* window);
  Window* GetWindow() const { return window_; }

  // Takes the root of a layout; resizes the window to the layout's size when it has one. False for a
  // null root.
  bool AttachLayout(std::unique_ptr<Control> root);
  Control* GetRoot() const { return root_.get(); }

  Control* FindControl(const std::string& name) const;
  Control* FindControl(Point clientPoint) const;
  template <class T>
  T* FindControlAs(const std::string& name) const {
    return dynamic_cast<T*>(FindControl(name));
  }

  // The caption rectangle as written in the layout: right is measured from the window's right edge.
  const Rect& GetCaptionRect() const { return caption_; }
  void SetCaptionRect(const Rect& caption) { caption_ = caption; }
  // HTCAPTION when the client point lies in the caption rectangle on a control whose class is none of
  // excludedClasses (a window is dragged by its caption, never by a button there), else HTCLIENT.
  LResult CaptionHitTest(Point clientPoint, std::initializer_list<const char*> excludedClasses) const;
  Size GetRoundCorner() const { return roundCorner_; }
  void SetRoundCorner(Size corner) { roundCorner_ = corner; }
  Size GetInitSize() const { return initSize_; }
  void SetInitSize(Size size) { initSize_ = size; }

  bool AddNotifier(INotify* notifier);
  bool RemoveNotifier(INotify* notifier);
  bool AddPreMessageFilter(IMessageFilter* filter);
  bool RemovePreMessageFilter(IMessageFilter* filter);

  void SendNotify(Control* sender, const std::string& type, WParam wParam = 0, LParam lParam = 0);

  // Handles mouse, size and paint messages; false when the message is left to default handling.
  bool MessageHandler(Msg msg, WParam wParam, LParam lParam, LResult& result);
  // Runs the pre-message filters; true when one handled the message.
  bool PreMessageHandler(Msg msg, WParam wParam, LParam lParam, LResult& result);

  Control* GetHotControl() const { return hot_; }
  // The pointer the window shows now: the hot control's while it is enabled, else the arrow.
  Cursor GetCursor() const { return cursor_; }
  Control* GetPushedControl() const { return pushed_; }
  bool WindowInitSent() const { return initSent_; }

  void Invalidate(const Rect& area);
  void ReapControl(Control* control);  // a control is going away

 private:
  void SetHot(Control* control, Point p);
  void UpdateCursor();

  Window* window_ = nullptr;
  std::unique_ptr<Control> root_;
  Rect caption_;
  Size roundCorner_;
  Size initSize_;
  std::vector<INotify*> notifiers_;
  std::vector<IMessageFilter*> filters_;
  Control* hot_ = nullptr;
  Control* pushed_ = nullptr;
  Cursor cursor_ = Cursor::kArrow;
  bool initSent_ = false;
};

// ---- Skin archive and layouts --------------------------------------------------------------------

// Process-wide places of the skin: the instance folder (the executable's own by default), the resource
// folder (the instance folder by default) and the resource zip inside it ("bt.dat"). Without a zip, or
// when the zip file does not exist, resources are read from the resource folder itself.
void SetInstancePath(const std::string& folder);
std::string GetInstancePath();  // ends with the separator
void SetResourcePath(const std::string& folder);
std::string GetResourcePath();                 // ends with the separator
void SetResourceZip(const std::string& name);  // relative to the resource folder, or absolute
std::string GetResourceZip();
// The bytes of a skin file or image ("images/a.png" or "images\a.png"); nullopt when missing.
std::optional<std::string> ReadResource(const std::string& name);

// The XML reader of layouts: UTF-8 text, elements, attributes and children in document order. It refuses
// anything that is not well-formed, so a scrambled file never reads as a document.
struct XmlAttribute {
  std::string name;
  std::string value;
};

struct XmlElement {
  std::string name;
  std::vector<XmlAttribute> attributes;
  std::vector<XmlElement> children;
  std::string text;  // character data directly inside the element

  const std::string* Attribute(const std::string& attributeName) const;
};

class XmlDocument {
 public:
  bool Parse(const std::string& text);
  bool Load(const std::string& path);  // a file on disk
  const XmlElement* Root() const { return root_ ? &*root_ : nullptr; }
  const std::string& Error() const { return error_; }

 private:
  std::optional<XmlElement> root_;
  std::string error_;
};

// Builds a control tree from a layout (format in kit/LAYOUT.md) and sets the window's caption,
// round corners and size on the paint manager.
class LayoutBuilder {
 public:
  std::unique_ptr<Control> Create(const std::string& skinFile, PaintManager& manager);
  std::unique_ptr<Control> CreateFromText(const std::string& xml, PaintManager& manager);
  const std::string& GetError() const { return error_; }

 private:
  std::string error_;
};

// ---- Windows -------------------------------------------------------------------------------------

using WindowId = std::uint64_t;  // never reused within a process

// A top-level window. The kit draws no frame: the client area is the whole window. Messages go to
// HandleMessage; what a window does not handle goes to DefaultHandleMessage.
class Window {
 public:
  Window();
  virtual ~Window();  // destroys a native window still alive, without sending messages
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  virtual std::string GetWindowClassName() const { return "KitWindow"; }
  virtual std::uint32_t GetClassStyle() const { return 0; }
  virtual LResult HandleMessage(Msg msg, WParam wParam, LParam lParam);
  // After the window was destroyed, once no message of it is being handled; may delete the object.
  virtual void OnFinalMessage() {}

  // Creates the native window and sends WM_CREATE (a result of -1 destroys it again and gives false),
  // then WM_SIZE and WM_MOVE; a WS_VISIBLE window is shown and activated.
  bool Create(Window* owner, const std::string& name, std::uint32_t style, std::uint32_t exStyle, int x,
              int y, int cx, int cy);
  bool IsCreated() const;
  WindowId GetId() const { return id_; }
  Window* GetOwner() const;
  const std::string& GetTitle() const { return title_; }

  void ShowWindow(bool show = true, bool takeFocus = true);
  // Shows the window and runs a nested loop until it is destroyed (or a quit message arrives); the owner
  // is disabled meanwhile and activated afterwards. Gives the code passed to Close.
  int ShowModal();
  void CenterWindow();  // on the owner, or on the work area; kept inside the work area
  // Posts WM_CLOSE; by default the window is destroyed when it arrives.
  void Close(int code = 0);
  // Destroys the window now: owned windows first, then WM_DESTROY, then OnFinalMessage.
  void Destroy();
  void ResizeClient(int cx, int cy);  // -1 keeps that dimension
  // Moves and sizes the window; without SWP_NOZORDER it goes to the top of the z-order.
  void SetWindowPos(int x, int y, int cx, int cy, std::uint32_t flags);

  Rect GetWindowRect() const;  // screen coordinates
  Rect GetClientRect() const;  // (0, 0, width, height)
  Point ScreenToClient(Point p) const;
  Point ClientToScreen(Point p) const;

  LResult SendMessage(Msg msg, WParam wParam = 0, LParam lParam = 0);
  // Queues the message for the loop (after the closures and messages posted before it).
  bool PostMessage(Msg msg, WParam wParam = 0, LParam lParam = 0);

  bool IsVisible() const { return visible_; }
  bool IsMinimized() const { return state_ == State::Minimized; }
  bool IsZoomed() const { return state_ == State::Maximized; }
  bool IsWindowEnabled() const { return enabled_; }
  void EnableWindow(bool enable);
  bool IsActive() const;

  // Clips the window to a rectangle with round corners of this ellipse size; 0 x 0 removes the clip.
  void SetRoundRegion(Size corner);
  Size GetRoundRegion() const { return region_; }

  std::uint32_t GetStyle() const { return style_; }
  void SetStyle(std::uint32_t style) { style_ = style; }
  std::uint32_t GetExStyle() const { return exStyle_; }
  void SetExStyle(std::uint32_t style) { exStyle_ = style; }

  // A WM_TIMER message with the id every interval, until killed or the window is destroyed.
  bool SetTimer(unsigned id, unsigned intervalMs);
  void KillTimer(unsigned id);

  // The default window procedure: WM_CLOSE destroys, WM_SYSCOMMAND minimises, maximises, restores and
  // closes, WM_NCHITTEST gives HTCLIENT, a double click on the caption asks to maximise or restore.
  LResult DefaultHandleMessage(Msg msg, WParam wParam, LParam lParam);

  PaintManager* GetPaintManager() const { return paintManager_; }
  NativeWindow* GetNative() const { return native_.get(); }

  // Kit-internal state changes, used by the kit core and its backends.
  enum class State { Normal, Minimized, Maximized };
  void AttachPaintManager(PaintManager* manager) { paintManager_ = manager; }
  // Runs a message through the pre-message filters and HandleMessage, as the loop does.
  LResult Dispatch(Msg msg, WParam wParam, LParam lParam);
  // The user moved or sized the window through the native system.
  void MovedByUser(const Rect& rect);
  bool NeedsPaint() const { return paintPending_; }
  void RequestPaint(bool frameToo);
  void DeliverPaint();

 private:
  void ApplyRect(const Rect& rect);
  void SetState(State state);
  void SendSize();
  void SetVisibleFlag(bool visible);
  LResult Deliver(Msg msg, WParam wParam, LParam lParam, bool filters);

  WindowId id_;
  WindowId ownerId_ = 0;
  std::string title_;
  std::uint32_t style_ = 0;
  std::uint32_t exStyle_ = 0;
  Rect rect_;
  Rect normalRect_;
  State state_ = State::Normal;
  bool maximizedBeforeMinimize_ = false;
  bool visible_ = false;
  bool enabled_ = true;
  Size region_;
  bool paintPending_ = false;
  bool ncPaintPending_ = false;
  int dispatchDepth_ = 0;
  bool destroying_ = false;
  bool finalPending_ = false;
  int closeCode_ = 0;
  PaintManager* paintManager_ = nullptr;
  std::unique_ptr<NativeWindow> native_;
};

Window* LookupWindow(WindowId id);  // null once the window is destroyed
Window* GetActiveWindow();

// ---- Message loop --------------------------------------------------------------------------------

// Runs until a quit message; gives its code. When the outermost loop ends, pending posts are dropped
// and later ones are refused.
int MessageLoop();
void PostQuitMessage(int code = 0);
// Runs task on the UI thread, after what was posted before it. Safe from any thread. False, and the task
// is dropped, once the loop has ended or DropPendingPosts was called.
bool Post(std::function<void()> task);
// Drops every posted closure and message not yet run and refuses new posts (teardown).
void DropPendingPosts();
bool IsUiThread();

Point GetCursorPos();  // the last mouse position the kit saw, in screen coordinates
Rect GetScreenRect();  // from the current display mode
Rect GetWorkArea();    // the screen less the taskbar

// ---- The player's language and message boxes ----------------------------------------------------

// Turns a text in the system's own wording (the Chinese texts of the program, of its modules and of the
// skin's pages) into the player's language. The program sets one; without it texts stay as they are.
using Translator = std::function<std::string(const std::string& text)>;
void SetTranslator(Translator translator);
// Any thread.
std::string Translate(const std::string& text);

// The kit's own message box: a small window drawn from the skin's "msgbox.xml" (a plain look when the
// skin has none) with the caption in "CaptionTxt", the text in "MessageTxt" (wrapped to its width; the
// window grows for a long text) and "OkBtn", or "YesBtn" and "NoBtn", labelled in the player's language.
// It is centred on its owner (a box without one: on the program's main window), and modal over the
// window the player is using while the kit's loop goes on, so every other window keeps painting. Return
// answers with the first button, Escape and closing with the last.
//
// platform::ShowMessageBox reaches it through the wx backend (from any thread: a worker waits for the UI
// thread's answer), with caption and text translated; the headless backend records requests instead.
// UI thread only; the answer as platform::MessageAnswer.
int RunMessageBox(const platform::MessageBoxRequest& request);
constexpr const char* kMessageBoxClass = "KitMessageBox";
constexpr const char* kMessageBoxSkin = "msgbox.xml";

// ---- The desktop ---------------------------------------------------------------------------------

// Shows a folder in the user's file manager. The headless backend records it instead.
bool OpenFolder(const std::string& folder);
// Puts a text on the clipboard. The headless backend records it instead.
bool SetClipboardText(const std::string& text);
// Whether text fits on one line of the control's fixed width at its font. UI thread.
bool TextFits(const Control& control, const std::string& text);

// ---- Backends ------------------------------------------------------------------------------------

// Chooses the backend for this process and makes the calling thread the UI thread. Both reset the kit
// (queue, quit flag, posts accepted again) and install the message-box handler and display provider.
void UseHeadless();  // kit/headless: a virtual screen for tests
void UseWx();        // kit/wx: wxWidgets (link kit_wx)

}  // namespace kit
