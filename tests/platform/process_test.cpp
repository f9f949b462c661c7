#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/platform.h"
#include "support/temp_dir.h"

TEST(Processes, TableNamesARunningChildAndEndsIt) {
  testing_support::TempDir dir;
  // A copy of sleep under the game client's name.
  ASSERT_TRUE(platform::CopyFile("/bin/sleep", dir / "tarn.exe"));
  pid_t child = ::fork();
  if (child == 0) {
    const std::string exe = dir / "tarn.exe";
    ::execl(exe.c_str(), "tarn.exe", "30", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_GT(child, 0);
  // Until the child has exec'd (a busy machine may take a while), or has ended without doing so.
  bool seen = false;
  int early = 0;
  for (int i = 0; i < 1000 && !seen; ++i) {
    auto table = platform::ListProcesses();
    ASSERT_TRUE(table.has_value());
    for (const auto& p : *table) seen |= (p.pid == child && p.exeName == "tarn.exe");
    if (!seen && ::waitpid(child, &early, WNOHANG) == child) FAIL() << "the child ended early: status " << early;
    if (!seen) platform::SleepMs(10);
  }
  ASSERT_TRUE(seen);
  EXPECT_TRUE(platform::TerminateProcess(child));
  int status = 0;
  EXPECT_TRUE(::waitpid(child, &status, WNOHANG) == child || ::waitpid(child, &status, 0) < 0);
}

TEST(Processes, TickCountMoves) {
  std::uint32_t a = platform::TickCount();
  platform::SleepMs(20);
  EXPECT_GE(static_cast<std::uint32_t>(platform::TickCount() - a), 15u);
}
