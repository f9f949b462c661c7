/*
 * Implements the plain control: setters that repaint only on change, layout attributes stored raw
 * and mapped onto typed fields, and hit tests. Event dispatch runs the registered handlers before
 * HandleEvent, with alive_ as a token that shows whether the control was destroyed. The paint
 * manager is told when a control leaves it.
 */
#include "kit/core.h"
#include "kit/kit.h"

namespace kit {

Control::Control() : alive_(std::make_shared<int>(0)) {}

Control::~Control() {
  if (manager_) manager_->ReapControl(this);
}

void Control::SetText(const std::string& text) {
  if (text == text_) return;
  text_ = text;
  Invalidate();
}

void Control::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  Invalidate();
}

bool Control::IsShown() const {
  // A visible child of a hidden container is not shown.
  return visible_ && (!parent_ || parent_->IsShown());
}

void Control::SetVisible(bool visible) {
  if (visible == visible_) return;
  visible_ = visible;
  Invalidate();
}

void Control::SetPos(const Rect& pos) {
  // Invalidated before and after the move, so both the old and the new area repaint.
  Invalidate();
  pos_ = pos;
  Invalidate();
}

void Control::SetFixedPos(const Rect& pos) {
  fixed_ = pos;
  SetPos(pos);
}

void Control::SetAttribute(const std::string& name, const std::string& value) {
  // Every attribute is stored as written, known or not, before any typed field is set.
  attributes_[name] = value;
  if (name == "name") {
    name_ = value;
  } else if (name == "text") {
    SetText(value);
  } else if (name == "tooltip") {
    toolTip_ = value;
  } else if (name == "pos") {
    std::vector<int> v = detail::ParseInts(value);
    // "pos" is x,y,width,height: "10,20,100,30" gives left 10, top 20, right 110, bottom 50.
    // Missing numbers become 0, so "10,20" gives an empty rectangle.
    v.resize(4, 0);
    SetFixedPos({v[0], v[1], v[0] + v[2], v[1] + v[3]});
  } else if (name == "font") {
    fontSize_ = detail::ParseInt(value, fontSize_);
  } else if (name == "bold") {
    bold_ = detail::ParseBool(value);
  } else if (name == "align") {
    align_ = value == "center" ? Align::Center : value == "right" ? Align::Right : Align::Left;
  } else if (name == "textcolor") {
    textColor_ = detail::ParseColour(value);
  } else if (name == "disabledtextcolor") {
    disabledTextColor_ = detail::ParseColour(value);
  } else if (name == "bkcolor") {
    bkColor_ = detail::ParseColour(value);
  } else if (name == "visible") {
    SetVisible(detail::ParseBool(value));
  } else if (name == "enabled") {
    SetEnabled(detail::ParseBool(value));
  }
}

std::string Control::GetAttribute(const std::string& name) const {
  auto it = attributes_.find(name);
  return it == attributes_.end() ? std::string() : it->second;
}

std::string Control::CurrentImage() const {
  // Checked in this order, so a disabled control shows its disabled image even while pressed or
  // hot; with no match it falls back to "normalimage", or "" if that is absent.
  if (!IsEnabled() && HasAttribute("disabledimage")) return GetAttribute("disabledimage");
  if (IsPushed() && HasAttribute("pushedimage")) return GetAttribute("pushedimage");
  if (IsHot() && HasAttribute("hotimage")) return GetAttribute("hotimage");
  return GetAttribute("normalimage");
}

Window* Control::GetWindow() const {
  return manager_ ? manager_->GetWindow() : nullptr;
}

Control* Control::FindAt(Point p) {
  // Tests only the control's own flag; a container returns before reaching its hidden children.
  return visible_ && pos_.Contains(p) ? this : nullptr;
}

Control* Control::FindByName(const std::string& name) {
  return name_ == name ? this : nullptr;
}

void Control::ForEach(const std::function<void(Control&)>& f) {
  f(*this);
}

void Control::Invalidate() {
  if (manager_) manager_->Invalidate(pos_);
}

void Control::DoEvent(const ControlEvent& event) {
  // Copied before the handlers run, since a handler may destroy the control and its members with
  // it.
  std::weak_ptr<int> alive = alive_;
  if (!events_.Fire(event)) return;
  if (alive.expired()) return;
  HandleEvent(event);
}

void Control::SetManager(PaintManager* manager) {
  // Leaving a manager, for another one or for none, lets that manager forget this control.
  if (manager_ && manager_ != manager) manager_->ReapControl(this);
  manager_ = manager;
}

void Control::SetHot(bool hot) {
  if (hot == hot_) return;
  hot_ = hot;
  Invalidate();
}

void Control::SetPushed(bool pushed) {
  if (pushed == pushed_) return;
  pushed_ = pushed;
  Invalidate();
}

void Control::HandleEvent(const ControlEvent& event) {
  // The wheel belongs to whatever scrolls: pass it up to the parents.
  if (event.type == kEventScrollWheel && parent_) parent_->HandleEvent(event);
}

}  // namespace kit
