#include "kit/backend.h"
#include "kit/kit.h"

namespace kit {

bool BrowserHost::Navigate(const std::string& url) {
  url_ = url;
  Window* window = GetWindow();
  if (!window || !window->GetNative()) return false;
  window->GetNative()->Navigate(*this, url);
  return true;
}

std::optional<std::string> BrowserHost::RunScript(const std::string& script) {
  Window* window = GetWindow();
  if (!window || !window->GetNative()) return std::nullopt;
  return window->GetNative()->RunScript(*this, script);
}

void BrowserHost::SetPos(const Rect& pos) {
  Control::SetPos(pos);
  Window* window = GetWindow();
  if (window && window->GetNative()) window->GetNative()->BrowserPlaced(*this);
}

void BrowserHost::SetVisible(bool visible) {
  Control::SetVisible(visible);
  Window* window = GetWindow();
  if (window && window->GetNative()) window->GetNative()->BrowserPlaced(*this);
}

}  // namespace kit
