#include "x_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace kitwx_test {

namespace {

constexpr int kStartTimeoutMs = 10000;

bool OnPath(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// Xvfb picks the first free display itself and writes its number to the pipe once it accepts clients.
// It dies with this process (PR_SET_PDEATHSIG), so nothing is left behind however the test ends, and it
// never resets (a reset when the last client leaves would refuse the next one for a moment).
bool StartXvfb(XDisplay& display) {
  int fds[2];
  if (::pipe(fds) != 0) return false;
  pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    ::close(fds[0]);
    int devnull = ::open("/dev/null", 0);
    if (devnull >= 0) {
      ::dup2(devnull, 1);
      ::dup2(devnull, 2);
    }
    std::string fd = std::to_string(fds[1]);
    ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24", "-nolisten", "tcp",
             "-br", "-noreset", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  while (number.find('\n') == std::string::npos && ::poll(&p, 1, kStartTimeoutMs) > 0) {
    char buffer[32];
    ssize_t got = ::read(fds[0], buffer, sizeof buffer);
    if (got <= 0) break;
    number.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fds[0]);
  while (!number.empty() && (number.back() == '\n' || number.back() == '\r')) number.pop_back();
  if (number.empty()) {
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    display.whyNot = "Xvfb did not start";
    return false;
  }
  display.name = ":" + number;
  display.privateServer = true;
  return true;
}

// A window manager for the tests that need one (minimising): it starts on the private
// server and is waited for until it has claimed the screen. It dies with this process.
bool StartWindowManager(const std::string& program) {
  pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    int devnull = ::open("/dev/null", 0);
    if (devnull >= 0) {
      ::dup2(devnull, 1);
      ::dup2(devnull, 2);
    }
    ::execlp(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  constexpr int kPollMs = 50;
  for (int waited = 0; waited < kStartTimeoutMs; waited += kPollMs) {
    std::string out;
    if (RunCommand("xprop -root _NET_SUPPORTING_WM_CHECK", &out) &&
        out.find("window id") != std::string::npos)
      return true;
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return false;
    ::poll(nullptr, 0, kPollMs);
  }
  return false;
}

XDisplay Open() {
  XDisplay display;
  if (OnPath("Xvfb") && StartXvfb(display)) {
    ::setenv("DISPLAY", display.name.c_str(), 1);
  } else if (const char* existing = std::getenv("DISPLAY"); existing && *existing) {
    display.name = existing;
  } else {
    if (display.whyNot.empty()) display.whyNot = "neither DISPLAY nor Xvfb is available";
    return display;
  }
  if (!OnPath("xdotool")) {
    display.whyNot = "xdotool is not installed";
    return display;
  }
  if (const char* manager = std::getenv("KITWX_WINDOW_MANAGER"); manager && *manager) {
    // Asked for, so never quietly left out.
    if (!display.privateServer || !StartWindowManager(manager)) {
      std::fprintf(stderr, "the window manager %s did not start on a private X server\n", manager);
      std::exit(1);
    }
  }
  display.available = true;
  return display;
}

}  // namespace

const XDisplay& TestDisplay() {
  static const XDisplay display = Open();
  return display;
}

bool RunCommand(const std::string& command, std::string* output) {
  FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (!pipe) return false;
  std::string text;
  std::array<char, 256> buffer;
  while (std::fgets(buffer.data(), static_cast<int>(buffer.size()), pipe)) text += buffer.data();
  int status = ::pclose(pipe);
  if (output) *output = text;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace kitwx_test
