#include "kit/kit.h"

namespace kit {

void Button::HandleEvent(const ControlEvent& event) {
  // A click is a release over the control that was pressed (the paint manager sends the release only
  // to the pressed control).
  if (event.type == kEventButtonUp && GetPos().Contains(event.pos) && IsEnabled() && IsShown()) {
    Activate();
    return;
  }
  Control::HandleEvent(event);
}

void Button::Activate() {
  if (PaintManager* manager = GetManager()) manager->SendNotify(this, "click");
}

}  // namespace kit
