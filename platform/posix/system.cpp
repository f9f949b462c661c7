/*
 * POSIX versions of the platform layer's clock, sleep, display-mode, message-box, folder-opening,
 * system-description and exit calls. One mutex guards the message-box handler, the display
 * provider and the fallback display mode. A message box goes to the installed handler; without
 * one, to another module's exported tarn_host_message_box found through dlsym; failing that, to a
 * line on stderr with a default answer. Display modes go to the provider when one is set and are
 * otherwise only kept in memory.
 */
#include <dlfcn.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

#include "../platform.h"

// The launcher exports this so that modules loaded into it (the patch library) show its dialogs.
// Modules are built with hidden symbols, so only the executable's copy is visible to dlsym.
extern "C" __attribute__((visibility("default"))) int tarn_host_message_box(void* owner, const char* text,
                                                                            const char* caption, int yesNo);

namespace platform {
namespace {

std::mutex g_mutex;
MessageBoxHandler g_messageBoxHandler;
DisplayProvider* g_displayProvider = nullptr;
DisplayMode g_defaultMode;

// Nothing can ask the player here, so the request is logged and a Yes/No question is answered No,
// anything else Ok.
int DefaultAnswer(const MessageBoxRequest& r) {
  std::fprintf(stderr, "[message box] %s: %s\n", r.caption.c_str(), r.text.c_str());
  return r.buttons == MessageButtons::YesNo ? kAnswerNo : kAnswerOk;
}

// The handler is copied under the lock and called after the lock is released, so a handler may
// itself call SetMessageBoxHandler without deadlocking on the non-recursive mutex.
int LocalMessageBox(const MessageBoxRequest& r) {
  MessageBoxHandler handler;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    handler = g_messageBoxHandler;
  }
  return handler ? handler(r) : DefaultAnswer(r);
}

}  // namespace

// Milliseconds of the monotonic clock cut to 32 bits, so the count wraps after about 49.7 days and
// only differences between readings mean anything.
std::uint32_t TickCount() {
  using namespace std::chrono;
  return static_cast<std::uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void SleepMs(unsigned milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void SetDisplayProvider(DisplayProvider* provider) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_displayProvider = provider;
}

DisplayMode CurrentDisplayMode() {
  std::lock_guard<std::mutex> lock(g_mutex);
  // The provider runs with the mutex held, so it must not call back into these display functions.
  // Without a provider, the mode last stored by ChangeDisplayMode is returned.
  return g_displayProvider ? g_displayProvider->Current() : g_defaultMode;
}

bool ChangeDisplayMode(const DisplayMode& mode) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_displayProvider) return g_displayProvider->Change(mode);
  g_defaultMode = mode;
  return true;
}

int ShowMessageBox(const MessageBoxRequest& request) {
  bool haveHandler;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    haveHandler = static_cast<bool>(g_messageBoxHandler);
  }
  if (haveHandler) return LocalMessageBox(request);
  using HostFn = int (*)(void*, const char*, const char*, int);
  auto host = reinterpret_cast<HostFn>(::dlsym(RTLD_DEFAULT, "tarn_host_message_box"));
  // If the lookup finds this module's own export, no other module provides one, and the default
  // answer is given here.
  if (host && host != &tarn_host_message_box) {
    return host(request.owner, request.text.c_str(), request.caption.c_str(),
                request.buttons == MessageButtons::YesNo ? 1 : 0);
  }
  return DefaultAnswer(request);
}

void SetMessageBoxHandler(MessageBoxHandler handler) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_messageBoxHandler = std::move(handler);
}

bool OpenFolder(const std::string& folder) {
  // A file address, so that the desktop's file manager takes it rather than a program of the folder's
  // name; every byte but the unreserved ones and "/" is escaped.
  static const char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (unsigned char c : NativePath(folder)) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      url += static_cast<char>(c);
    } else {
      url += '%';
      // High nibble first, then low: a space (0x20) becomes "%20".
      url += kHex[c >> 4];
      url += kHex[c & 0xF];
    }
  }
  return OpenUrl(url);
}

std::string SystemDescription() {
  std::string text;
  struct utsname name {};
  if (::uname(&name) == 0) text = std::string(name.sysname) + " " + name.release + " " + name.machine;
  // The distribution's own name, when it gives one.
  if (std::optional<std::string> release = ReadWholeFile("/etc/os-release")) {
    const std::string key = "PRETTY_NAME=";
    std::size_t at = release->find("\n" + key);
    // Key on the first line gives 0; otherwise step past the matched newline; npos stays npos.
    at = release->compare(0, key.size(), key) == 0 ? 0 : (at == std::string::npos ? at : at + 1);
    if (at != std::string::npos) {
      // With no newline after the value, find gives npos and the resulting huge length takes the
      // rest of the file.
      std::string value = release->substr(at + key.size(), release->find('\n', at) - at - key.size());
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
      if (!value.empty()) text += (text.empty() ? "" : ", ") + value;
    }
  }
  return text.empty() ? "unknown" : text;
}

void ExitProcessNow(int code) {
  // _exit skips stdio's own flush, atexit handlers and destructors, so buffered output is written
  // out first.
  std::fflush(nullptr);
  ::_exit(code);
}

}  // namespace platform

// Null strings become empty and any nonzero yesNo asks Yes/No; the answer comes from this module's
// handler or the default.
extern "C" int tarn_host_message_box(void* owner, const char* text, const char* caption, int yesNo) {
  platform::MessageBoxRequest r;
  r.owner = owner;
  r.text = text ? text : "";
  r.caption = caption ? caption : "";
  r.buttons = yesNo ? platform::MessageButtons::YesNo : platform::MessageButtons::Ok;
  return platform::LocalMessageBox(r);
}
