/*
 * Tests the platform's process helpers against a child started through the test support: ending
 * it, finding it in the child list, lowering its priority, and the tick counter.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/platform.h"
#include "support/game_client.h"
#include "support/temp_dir.h"

TEST(Processes, TableNamesARunningChildAndEndsIt) {
  testing_support::TempDir dir;
  std::string whyNot;
  const pid_t child = testing_support::StartGameClientStandIn(dir.path(), whyNot);
  ASSERT_GT(child, 0) << whyNot;
  EXPECT_TRUE(platform::TerminateProcess(child));
  int status = 0;
  // Passes if the child can be reaped at once without waiting, or if a blocking wait fails because
  // no such child remains.
  EXPECT_TRUE(::waitpid(child, &status, WNOHANG) == child || ::waitpid(child, &status, 0) < 0);
}

TEST(Processes, TickCountMoves) {
  std::uint32_t a = platform::TickCount();
  platform::SleepMs(20);
  // The unsigned cast keeps the difference right across a wrap of the 32-bit counter; 15 ms leaves
  // slack on the 20 ms sleep.
  EXPECT_GE(static_cast<std::uint32_t>(platform::TickCount() - a), 15u);
}

// The browser's helper processes are children of the launcher; the launcher itself keeps its priority.
TEST(Processes, ChildrenGoToBackgroundPriorityAndTheCallerStays) {
  testing_support::TempDir dir;
  std::string whyNot;
  const pid_t child = testing_support::StartGameClientStandIn(dir.path(), whyNot);
  ASSERT_GT(child, 0) << whyNot;
  const std::vector<int> children = platform::ChildProcesses();
  EXPECT_NE(std::find(children.begin(), children.end(), static_cast<int>(child)), children.end());
  const int own = ::getpriority(PRIO_PROCESS, 0);
  platform::BackgroundChildProcesses();
  platform::BackgroundChildProcesses();  // a second pass changes nothing more
  // errno is cleared first because getpriority may legitimately return -1.
  errno = 0;
  const int childNice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(child));
  EXPECT_EQ(errno, 0);
  // Already lower (a test run under nice) stays as it is.
  EXPECT_EQ(childNice, std::max(own, 10));
  EXPECT_EQ(::getpriority(PRIO_PROCESS, 0), own);
  platform::TerminateProcess(child);
  int status = 0;
  ::waitpid(child, &status, 0);
}
