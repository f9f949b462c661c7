#include "kit/kit.h"

namespace kit {

void EventSource::Add(EventHandler handler) {
  if (handler) handlers_.push_back(std::move(handler));
}

bool EventSource::Fire(const ControlEvent& event) {
  // A handler may add handlers or destroy the control; run the handlers as they were when firing began.
  std::vector<EventHandler> handlers = handlers_;
  for (const EventHandler& handler : handlers) {
    if (!handler(event)) return false;
  }
  return true;
}

}  // namespace kit
