#include "kit/core.h"
#include "kit/kit.h"

namespace kit {

void Option::Selected(bool selected) {
  if (selected == selected_) return;
  selected_ = selected;
  Invalidate();
  if (!selected || group_.empty()) return;
  // The group is every option of the same tree; walk up to its root so that this works before the
  // layout is attached too.
  Control* root = this;
  while (root->GetParent()) root = root->GetParent();
  root->ForEach([this](Control& control) {
    auto* other = dynamic_cast<Option*>(&control);
    if (other && other != this && other->group_ == group_ && other->selected_) {
      other->selected_ = false;
      other->Invalidate();
    }
  });
}

void Option::SetAttribute(const std::string& name, const std::string& value) {
  Button::SetAttribute(name, value);
  if (name == "group") {
    group_ = value;
    // Joining a group as the selected option takes the selection from the others, whatever the order
    // of the attributes.
    if (selected_) {
      selected_ = false;
      Selected(true);
    }
  } else if (name == "selected") {
    Selected(detail::ParseBool(value));
  }
}

std::string Option::CurrentImage() const {
  if (selected_) {
    if (IsHot() && HasAttribute("selectedhotimage")) return GetAttribute("selectedhotimage");
    if (HasAttribute("selectedimage")) return GetAttribute("selectedimage");
  }
  return Button::CurrentImage();
}

void Option::Activate() {
  // The notification goes first: handlers decide from the state before the click.
  std::weak_ptr<void> alive = Lifetime();
  Button::Activate();
  if (alive.expired()) return;
  Selected(group_.empty() ? !selected_ : true);
}

}  // namespace kit
