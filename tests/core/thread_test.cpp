#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "launcher/core/my_thread.h"
#include "platform/platform.h"

namespace {

std::mutex g_mutex;
std::condition_variable g_done;
launcher::LauncherFrameWnd* g_seen = nullptr;
bool g_ran = false;

void Record(launcher::LauncherFrameWnd* wnd) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_seen = wnd;
  g_ran = true;
  g_done.notify_all();
}

}  // namespace

TEST(MyThread, RunsTheFunctionWithTheMainWindowCapturedAtConstruction) {
  auto* fake = reinterpret_cast<launcher::LauncherFrameWnd*>(0x1234);
  launcher::g_mainWnd = fake;
  ASSERT_TRUE(launcher::StartWorker(&Record, "create failed", "run failed"));
  launcher::g_mainWnd = nullptr;  // the thread keeps what it captured
  {
    std::unique_lock<std::mutex> lock(g_mutex);
    ASSERT_TRUE(g_done.wait_for(lock, std::chrono::seconds(10), [] { return g_ran; }));
    EXPECT_EQ(g_seen, fake);
  }
  // The detached thread deletes itself; the toolkit is torn down only after that.
  EXPECT_TRUE(launcher::WaitForWorkers(10000));
}
