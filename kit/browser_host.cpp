/*
 * Drives a browser host through idle, loading, loaded and offline. Navigate starts a load and,
 * when an offline page is set, arms the load time-out. The backend reports LoadFinished or
 * LoadFailed, and TimerFired turns a time-out into a failure and an offline wait into a retry. One
 * timer id per host serves both intervals.
 */
#include <algorithm>
#include <atomic>

#include "kit/backend.h"
#include "kit/core.h"
#include "kit/kit.h"

namespace kit {

namespace {

unsigned NextTimerId() {
  static std::atomic<unsigned> next{0};
  // Ids cycle through 65536 values from kFirstKitTimerId; the 65537th call gives kFirstKitTimerId
  // again.
  return kFirstKitTimerId + (next++ & 0xFFFFu);
}

}  // namespace

void BrowserHost::SetAttribute(const std::string& name, const std::string& value) {
  Control::SetAttribute(name, value);
  if (name == "offlinepage") {
    offlinePage_ = value;
  } else if (name == "retryinterval") {
    // Values below 1 become 1 ms, so "0" or "-5" gives 1.
    retryMs_ = static_cast<unsigned>(std::max(1, detail::ParseInt(value, kDefaultRetryMs)));
  } else if (name == "loadtimeout") {
    loadTimeoutMs_ = static_cast<unsigned>(std::max(1, detail::ParseInt(value, kDefaultLoadTimeoutMs)));
  }
}

bool BrowserHost::Navigate(const std::string& url) {
  // Kept even when there is no window yet, so a later Retry can load it.
  url_ = url;
  Window* window = GetWindow();
  if (!window || !window->GetNative()) return false;
  state_ = State::kLoading;
  // A page that never answers counts as failed once the time-out is over.
  if (Watched()) {
    // Drawn once; each later Navigate restarts the same timer with the time-out.
    if (!timerId_) timerId_ = NextTimerId();
    window->SetTimer(timerId_, loadTimeoutMs_);
  }
  window->GetNative()->Navigate(*this, url);
  return true;
}

void BrowserHost::Retry() {
  if (!url_.empty()) Navigate(url_);
}

void BrowserHost::LoadFinished() {
  // Only a load in progress finishes; reports while idle, loaded or offline change nothing.
  if (state_ != State::kLoading) return;
  state_ = State::kLoaded;
  StopTimer();
}

void BrowserHost::LoadFailed(const std::string& reason) {
  // Once the offline page shows, its own loads and what the browser does behind it change nothing.
  if (!Watched() || state_ == State::kOffline || state_ == State::kIdle) return;
  Window* window = GetWindow();
  // Without a readable offline page or a native window, the host keeps its state and shows
  // nothing.
  std::optional<std::string> page = ReadResource(offlinePage_);
  if (!window || !window->GetNative() || !page) return;
  failure_ = reason;
  state_ = State::kOffline;
  // The page's texts are the skin's Chinese ones; the player reads them in the player's language.
  window->GetNative()->ShowPage(*this, Translate(*page));
  // The same timer now counts the retry interval; when it fires, Retry navigates again and rearms
  // the load time-out.
  if (!timerId_) timerId_ = NextTimerId();
  window->SetTimer(timerId_, retryMs_);
}

void BrowserHost::SetPagePainted() {
  if (pagePainted_) return;
  pagePainted_ = true;
  Invalidate();
  Window* window = GetWindow();
  if (window && window->GetNative()) window->GetNative()->BrowserPlaced(*this);
}

void BrowserHost::TimerFired() {
  if (state_ == State::kLoading) {
    // The time-out passed with no report, so it counts as a failure whose reason names the
    // interval, e.g. "no answer within 30000 ms".
    LoadFailed("no answer within " + std::to_string(loadTimeoutMs_) + " ms");
  } else if (state_ == State::kOffline) {
    Retry();
  } else {
    StopTimer();
  }
}

void BrowserHost::StopTimer() {
  Window* window = GetWindow();
  if (timerId_ && window) window->KillTimer(timerId_);
}

std::optional<std::string> BrowserHost::RunScript(const std::string& script) {
  Window* window = GetWindow();
  if (!window || !window->GetNative()) return std::nullopt;
  return window->GetNative()->RunScript(*this, script);
}

void BrowserHost::SetPos(const Rect& pos) {
  Control::SetPos(pos);
  Window* window = GetWindow();
  // Runs after the base update, so the backend places the browser at the new rectangle.
  if (window && window->GetNative()) window->GetNative()->BrowserPlaced(*this);
}

void BrowserHost::SetVisible(bool visible) {
  Control::SetVisible(visible);
  Window* window = GetWindow();
  if (window && window->GetNative()) window->GetNative()->BrowserPlaced(*this);
}

}  // namespace kit
