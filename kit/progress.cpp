/*
 * Keeps value_ clamped into [min_, max_] and turns it into the filled part of the bar. Changing
 * either bound re-clamps the current value, so layout attributes can arrive in any order.
 */
#include <algorithm>

#include "kit/core.h"
#include "kit/kit.h"

namespace kit {

void Progress::SetMinValue(int value) {
  min_ = value;
  SetValue(value_);
}

void Progress::SetMaxValue(int value) {
  max_ = value;
  SetValue(value_);
}

void Progress::SetValue(int value) {
  // An inverted range pins the value to min_; e.g. min 0, max 100, value 150 gives 100.
  int clamped = max_ >= min_ ? std::clamp(value, min_, max_) : min_;
  if (clamped == value_) return;
  value_ = clamped;
  Invalidate();
}

Rect Progress::GetForeRect() const {
  Rect pos = GetPos();
  if (max_ <= min_) return {pos.left, pos.top, pos.left, pos.bottom};
  // The 64-bit product avoids overflow; e.g. width 200, range 0..100, value 25 fills 200*25/100 =
  // 50 pixels.
  long long filled = static_cast<long long>(pos.Width()) * (value_ - min_) / (max_ - min_);
  return {pos.left, pos.top, pos.left + static_cast<int>(filled), pos.bottom};
}

void Progress::SetAttribute(const std::string& name, const std::string& value) {
  Control::SetAttribute(name, value);
  if (name == "min") {
    SetMinValue(detail::ParseInt(value, min_));
  } else if (name == "max") {
    SetMaxValue(detail::ParseInt(value, max_));
  } else if (name != "value") {
    return;
  }
  // The value may come before the range in a layout; apply it again once the range is known.
  if (HasAttribute("value")) SetValue(detail::ParseInt(GetAttribute("value"), value_));
}

}  // namespace kit
