// The message loop, posts from worker threads, timers, message boxes and the display.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "kit/headless/headless.h"
#include "kit/kit.h"
#include "test_window.h"

namespace {

using kit_test::TestWindow;
namespace headless = kit::headless;

// Every test runs on the headless backend, with a long idle timeout so that a wait that never ends
// fails instead of blocking.
class LoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kit::UseHeadless();
    headless::SetIdleTimeout(10000);  // a broken test ends instead of hanging
  }
  // Every test must finish without the headless loop reporting a stall; the stall test calls
  // UseHeadless again so that this check still passes there.
  void TearDown() override { EXPECT_FALSE(headless::Stalled()); }
};

// Posts run in the order they were queued. Post 2 queues a quit with code 7, so post 3 never runs
// and MessageLoop returns 7.
TEST_F(LoopTest, TheLoopRunsPostsInOrderUntilTheQuitMessage) {
  std::vector<int> ran;
  kit::Post([&] { ran.push_back(1); });
  kit::Post([&] {
    ran.push_back(2);
    kit::PostQuitMessage(7);
  });
  kit::Post([&] { ran.push_back(3); });
  EXPECT_EQ(kit::MessageLoop(), 7);
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));

  // Once the loop has ended, what was left and what comes later is dropped.
  EXPECT_FALSE(kit::Post([&] { ran.push_back(4); }));
  // Pumping still succeeds after the loop ends, but neither the leftover post 3 nor the refused
  // post 4 runs.
  EXPECT_TRUE(headless::PumpMessages());
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

// The outer post queues quit(1) and then enters a nested loop. That loop takes its own quit and
// returns 1. The outer loop still accepts the next post, so only quit(2) ends it.
TEST_F(LoopTest, ANestedLoopEndsWithItsOwnQuitMessage) {
  int inner = -1;
  kit::Post([&] {
    kit::Post([] { kit::PostQuitMessage(1); });
    inner = kit::MessageLoop();
    EXPECT_TRUE(kit::Post([] { kit::PostQuitMessage(2); }));
  });
  EXPECT_EQ(kit::MessageLoop(), 2);
  EXPECT_EQ(inner, 1);
}

TEST_F(LoopTest, APostFromAWorkerRunsOnTheUiThread) {
  const std::thread::id ui = std::this_thread::get_id();
  std::thread::id ranOn;
  // This starts as true, so the final check passes only once the worker has really written false
  // into it.
  std::atomic<bool> workerIsUi{true};
  std::thread worker([&] {
    workerIsUi = kit::IsUiThread();
    kit::Post([&] {
      ranOn = std::this_thread::get_id();
      kit::PostQuitMessage(0);
    });
  });
  // The worker may post before or after the loop starts. Either way, the loop returns only after
  // that post has run on this thread.
  EXPECT_EQ(kit::MessageLoop(), 0);
  // Join before reading workerIsUi, so the worker's write is complete.
  worker.join();
  EXPECT_EQ(ranOn, ui);
  EXPECT_TRUE(kit::IsUiThread());
  EXPECT_FALSE(workerIsUi);
}

// DropPendingPosts throws away the queued post. Any later Post, even one from another thread, is
// refused and returns false.
TEST_F(LoopTest, DroppedPostsNeverRun) {
  std::atomic<int> ran{0};
  kit::Post([&] { ++ran; });
  kit::DropPendingPosts();
  std::atomic<bool> workerPosted{true};
  std::thread worker([&] { workerPosted = kit::Post([&] { ++ran; }); });
  worker.join();
  headless::PumpMessages();
  EXPECT_EQ(ran, 0);
  EXPECT_FALSE(workerPosted);
}

// A message queued before Destroy is never delivered afterwards, and posting to the destroyed
// window fails.
TEST_F(LoopTest, MessagesForADestroyedWindowAreDropped) {
  TestWindow window;
  window.Open(nullptr, 0, 0);
  EXPECT_TRUE(window.PostMessage(kit::WM_USER, 1, 2));
  window.Destroy();
  headless::PumpMessages();
  EXPECT_EQ(window.Count(kit::WM_USER), 0);
  EXPECT_FALSE(window.PostMessage(kit::WM_USER, 1, 2));
}

// The filter records every message it is given but claims only WM_USER. A claimed message never
// reaches the window, while WM_USER + 1 does.
TEST_F(LoopTest, PreMessageFiltersSeeQueuedMessagesFirst) {
  struct Filter : kit::IMessageFilter {
    kit::LResult MessageFilter(kit::Msg msg, kit::WParam, kit::LParam, bool& handled) override {
      seen.push_back(msg);
      handled = msg == kit::WM_USER;
      return 0;
    }
    std::vector<kit::Msg> seen;
  } filter;
  TestWindow window;
  window.Open(nullptr, 0, 0);
  window.pm.AddPreMessageFilter(&filter);
  window.PostMessage(kit::WM_USER);
  window.PostMessage(kit::WM_USER + 1);
  headless::PumpMessages();
  EXPECT_EQ(window.Count(kit::WM_USER), 0);
  EXPECT_EQ(window.Count(kit::WM_USER + 1), 1);
  // Sent messages go straight to the window.
  window.SendMessage(kit::WM_USER);
  EXPECT_EQ(window.Count(kit::WM_USER), 1);
  // The filter saw WM_USER only once, for the posted copy, so the sent copy bypassed it.
  EXPECT_EQ(std::count(filter.seen.begin(), filter.seen.end(), kit::WM_USER), 1);
  EXPECT_TRUE(window.pm.RemovePreMessageFilter(&filter));
  // A second removal finds no filter registered and returns false.
  EXPECT_FALSE(window.pm.RemovePreMessageFilter(&filter));
}

// A 200 ms timer over 650 ms of clock fires at 200, 400 and 600, which makes three. After
// KillTimer, and for a timer set on a window that is then destroyed, no further WM_TIMER arrives.
TEST_F(LoopTest, TimersFireAsTheClockMoves) {
  TestWindow window;
  window.Open(nullptr, 0, 0);
  ASSERT_TRUE(window.SetTimer(1, 200));
  headless::AdvanceTime(650);
  EXPECT_EQ(window.Count(kit::WM_TIMER), 3);
  window.KillTimer(1);
  headless::AdvanceTime(1000);
  EXPECT_EQ(window.Count(kit::WM_TIMER), 3);
  window.SetTimer(2, 100);
  window.Destroy();
  headless::AdvanceTime(1000);
  EXPECT_EQ(window.Count(kit::WM_TIMER), 3);
}

TEST_F(LoopTest, AWaitWithNothingToComeEndsAsStalled) {
  // With nothing queued and only 20 ms to wait, MessageLoop gives up, returns -1 and marks the
  // loop as stalled.
  headless::SetIdleTimeout(20);
  EXPECT_EQ(kit::MessageLoop(), -1);
  EXPECT_TRUE(headless::Stalled());
  kit::UseHeadless();  // for TearDown
}

TEST_F(LoopTest, MessageBoxesAreRecordedAndAnswered) {
  TestWindow owner;
  owner.Open(nullptr, 0, 0);
  // Only one answer is queued. The first box takes Yes, and the second YesNo box falls back to No.
  headless::AnswerMessageBoxes({platform::kAnswerYes});
  platform::MessageBoxRequest question{&owner, "\xE7\xBB\xA7\xE7\xBB\xAD?", "\xE6\x8F\x90\xE7\xA4\xBA",
                                       platform::MessageButtons::YesNo};
  EXPECT_EQ(platform::ShowMessageBox(question), platform::kAnswerYes);
  EXPECT_EQ(platform::ShowMessageBox(question), platform::kAnswerNo);  // unanswered: the default
  std::thread worker([] {
    platform::ShowMessageBox({nullptr, "from a worker", "x", platform::MessageButtons::Ok});
  });
  worker.join();

  // Boxes from any thread are recorded in call order with the owner, text and caption they were
  // given, so the worker's box is the third.
  auto boxes = headless::MessageBoxes();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].owner, &owner);
  EXPECT_EQ(boxes[0].text, question.text);
  EXPECT_EQ(boxes[0].caption, question.caption);
  EXPECT_EQ(boxes[2].text, "from a worker");
  headless::ClearMessageBoxes();
  EXPECT_TRUE(headless::MessageBoxes().empty());
}

TEST_F(LoopTest, TheDisplayIsWhatTheTestSets) {
  // The headless display starts at 1024x768, with the work area equal to the screen, until the
  // test changes it.
  EXPECT_EQ(platform::CurrentDisplayMode().width, 1024);
  EXPECT_EQ(kit::GetScreenRect(), (kit::Rect{0, 0, 1024, 768}));
  EXPECT_EQ(kit::GetWorkArea(), kit::GetScreenRect());
  headless::SetDisplayMode({1280, 720, 16});
  EXPECT_EQ(platform::CurrentDisplayMode().height, 720);
  EXPECT_EQ(platform::CurrentDisplayMode().bitsPerPixel, 16);

  // The next two mode changes are refused and the third succeeds. Every attempt is counted as a
  // request, but only the accepted change is recorded.
  headless::RefuseDisplayChanges(2);
  EXPECT_FALSE(platform::ChangeDisplayMode({1280, 720, 32}));
  EXPECT_FALSE(platform::ChangeDisplayMode({1280, 720, 32}));
  EXPECT_TRUE(platform::ChangeDisplayMode({1280, 720, 32}));
  EXPECT_EQ(platform::CurrentDisplayMode().bitsPerPixel, 32);
  EXPECT_EQ(headless::DisplayChangeRequests(), 3);
  ASSERT_EQ(headless::DisplayChanges().size(), 1u);

  // Once set, the work area no longer follows the screen rectangle.
  headless::SetWorkArea(kit::Rect{0, 0, 1280, 680});
  EXPECT_EQ(kit::GetWorkArea(), (kit::Rect{0, 0, 1280, 680}));
}

}  // namespace
