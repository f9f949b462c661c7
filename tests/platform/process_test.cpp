#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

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
  EXPECT_TRUE(::waitpid(child, &status, WNOHANG) == child || ::waitpid(child, &status, 0) < 0);
}

TEST(Processes, TickCountMoves) {
  std::uint32_t a = platform::TickCount();
  platform::SleepMs(20);
  EXPECT_GE(static_cast<std::uint32_t>(platform::TickCount() - a), 15u);
}
