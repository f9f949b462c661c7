// The controls of a layout: the plain control, containers, buttons and options, texts, progress
// bars, lists and the browser host.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/geometry.h"
#include "kit/messages.h"

namespace kit {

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
  // Pages the player is not waiting for (news beside an update): where the browser renders in processes
  // of its own, they run at background priority. Asked before the first Navigate.
  void SetBackground(bool background) { background_ = background; }
  bool InBackground() const { return background_; }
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
  bool background_ = false;
};

}  // namespace kit
