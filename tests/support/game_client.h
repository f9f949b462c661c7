// A stand-in for the game client: a copy of sleep under the client's name, started as a child of the
// test, for the tests that look for a running client in the process table or end it.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/platform.h"

namespace testing_support {

// Whether the process table names pid with the executable file name exeName now.
inline bool ProcessListed(pid_t pid, const std::string& exeName) {
  const auto table = platform::ListProcesses();
  if (!table) return false;
  for (const platform::ProcessInfo& p : *table) {
    if (p.pid == pid && p.exeName == exeName) return true;
  }
  return false;
}

// Copies /bin/sleep to folder + "tarn.exe", starts it for seconds and waits until the process table
// names it: on a busy machine the child may take a while to exec. The child's pid; -1 when it could not
// be started or did not show in time (it is then ended), with the reason in whyNot.
inline pid_t StartGameClientStandIn(const std::string& folder, std::string& whyNot, int seconds = 30) {
  const std::string exe = folder + "tarn.exe";
  if (!platform::CopyFile("/bin/sleep", exe)) {
    whyNot = "cannot copy /bin/sleep to " + exe;
    return -1;
  }
  const std::string duration = std::to_string(seconds);
  const pid_t child = ::fork();
  if (child == 0) {
    ::execl(exe.c_str(), "tarn.exe", duration.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  if (child < 0) {
    whyNot = "fork failed";
    return -1;
  }
  for (int i = 0; i < 1000; ++i) {  // 10 s at the most
    if (ProcessListed(child, "tarn.exe")) return child;
    int status = 0;
    if (::waitpid(child, &status, WNOHANG) == child) {
      whyNot = "the stand-in ended early: status " + std::to_string(status);
      return -1;
    }
    platform::SleepMs(10);
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  whyNot = "the stand-in never showed in the process table";
  return -1;
}

}  // namespace testing_support
