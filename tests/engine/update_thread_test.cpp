/*
 * Drives the update engine's worker thread through the EngineTest fixture and checks three things:
 * what the player-facing view saw, how often the scripted patch library ran, and which lines
 * reached the log. Each test first adjusts the fixture, such as the offered version, the scripted
 * session results, the version URLs, the phase limit, or whether the library or server is there.
 * It then calls RunToEnd or a single engine step. Tests that act while the thread runs start it on
 * a std::thread, poll the view every 10 ms up to 1000 times, change shared state such as the
 * folder lock or serverThere, and then join. A stop request and a backoff override outlive the
 * test that sets them, so each such test resets them before it ends.
 */
#include <algorithm>
#include <thread>

#include "common/download/backoff.h"
#include "engine_fixture.h"

using Events = std::vector<std::string>;

// With the fixture's defaults the offered version is already installed: the check completes, play
// is enabled, no session runs, and the connect and latest-version lines appear once each.
TEST_F(EngineTest, CurrentVersionsEndTheThreadWithoutASession) {
  EnableLog();
  RunToEnd();
  EXPECT_EQ(view.Events(), (Events{"check-completed", "enter:enable"}));
  EXPECT_EQ(patch.runs, 0u);
  EXPECT_EQ(CountLogLines("Please later is connect to the server... "), 1);
  EXPECT_EQ(CountLogLines("The current is the latest version... "), 1);
  EXPECT_FALSE(engine.updatePending);
}

// Two scripted failures and then a success give three sessions, and the connecting line is counted
// four times against those three runs.
TEST_F(EngineTest, DueUpdateRunsTheSessionUntilItSucceeds) {
  EnableLog();
  patch.patchVersion = "0.9";  // older than installed: still due
  patch.results = {false, false, true};
  RunToEnd();
  EXPECT_EQ(patch.runs, 3u);
  EXPECT_EQ(patch.releases, 1);  // unloaded after the successful session
  // Unloading after success also clears the engine's patchClient pointer.
  EXPECT_EQ(engine.patchClient.load(), nullptr);
  // Play stays disabled through all three sessions and ends as if-chosen rather than enable,
  // because an update was installed.
  EXPECT_EQ(view.Events(), (Events{"check-completed", "enter:disable", "enter:if-chosen"}));
  EXPECT_EQ(CountLogLines("Connect the server and update... "), 1);
  EXPECT_EQ(CountLogLines("Please later is connect to the server... "), 4);
}

// Removing the protection service file from the client folder is on its own enough to make one
// session run.
TEST_F(EngineTest, AMissingProtectionFileMakesAnUpdateDue) {
  platform::RemoveFile(dir / tidemend::kProtectionService);
  RunToEnd();
  EXPECT_EQ(patch.runs, 1u);
}

TEST_F(EngineTest, UnreachableServersTimeOutInTheCheckingPhase) {
  EnableLog();
  engine.updateVersionUrl1 = "http://127.0.0.1:9/bad/version.xml";
  // A 60 ms phase limit keeps the unreachable address from holding the test up, and setting
  // prepareTick to now makes the limit count from here.
  engine.phaseLimitMs = 60;
  engine.prepareTick = platform::TickCount();
  RunToEnd();
  // A timed-out check never sends check-completed, play is enabled straight away, and no update is
  // left pending.
  EXPECT_EQ(view.Events(), (Events{"enter:enable"}));
  EXPECT_FALSE(engine.updatePending);
  // Every pass logs its start and the connection error.
  EXPECT_EQ(CountLogLines("can not connect update server!"), CountLogLines("Please later is connect") - 1);
  EXPECT_GE(CountLogLines("can not connect update server! may be update server not open! "), 1);
  // The busy-network line is logged once for the whole phase, not once per failed pass.
  EXPECT_EQ(CountLogLines("The network is busy,please update again later!"), 1);
}

TEST_F(EngineTest, SecondAddressIsTriedWhenTheFirstFails) {
  engine.updateVersionUrl1 = "http://127.0.0.1:9/bad/version.xml";
  engine.updateVersionUrl2 = "http://127.0.0.1:9/good/version.xml";
  RunToEnd();
  // Both version addresses count as manifest loads, and the check still completes normally after
  // the first one fails.
  EXPECT_EQ(patch.manifestLoads, 2);
  EXPECT_EQ(view.Events(), (Events{"check-completed", "enter:enable"}));
}

TEST_F(EngineTest, WithoutThePatchLibraryTheClientCountsAsCurrent) {
  libraryPresent = false;
  RunToEnd();
  EXPECT_EQ(view.Events(), (Events{"check-completed", "enter:enable"}));
  // Without the library no notify callback is installed, yet the check completes and play is
  // enabled.
  EXPECT_EQ(patch.m_pfnNotify, nullptr);
}

TEST_F(EngineTest, FreshClientLosesItsDataFolderAtEveryCheck) {
  launcher::VersionInfo::Instance().version = "0.0";
  patch.patchVersion = "0.0";
  ASSERT_TRUE(platform::CreateDirs(dir / "data/xxurlw"));
  ASSERT_TRUE(platform::CreateDirs(dir / "temp/old"));
  // With version 0.0 on both sides, CheckVersion removes the data and temp folders, nested folders
  // included, and reports nothing pending.
  ASSERT_TRUE(engine.CheckVersion());
  EXPECT_FALSE(engine.updatePending);
  EXPECT_FALSE(platform::PathExists(dir / "data"));
  EXPECT_FALSE(platform::PathExists(dir / "temp"));
}

TEST_F(EngineTest, FailedInstallationThenFailedSessionEndsAsOnATimeOut) {
  EnableLog();
  patch.patchVersion = "2.0";
  patch.results = {false, false, false};
  // Clearing updatePending during the first session stops any further session, so the run ends
  // like a timed-out check: disable, then enable, with the busy-network line once.
  patch.onRun = [this](ScriptedPatch&) { engine.updatePending = false; };  // as a failed installation does
  RunToEnd();
  EXPECT_EQ(patch.runs, 1u);
  EXPECT_EQ(view.Events(), (Events{"check-completed", "enter:disable", "enter:enable"}));
  EXPECT_EQ(CountLogLines("The network is busy,please update again later!"), 1);
}

TEST_F(EngineTest, TransferProgressMovesOnlyWithAKnownTotal) {
  ASSERT_TRUE(engine.CheckVersion());
  launcher::UpdateEngine::OnTransferProgress(nullptr, 0, 500, 0, 0);
  // The first call has a total of 0 and moves nothing; 579 of 1000 reports 57, so the percentage
  // is truncated, not rounded.
  launcher::UpdateEngine::OnTransferProgress(nullptr, 1000, 579, 0, 0);
  EXPECT_EQ(view.Progress(), (std::vector<float>{57}));
}

TEST_F(EngineTest, TeardownStopsAThreadThatWaitsForGo) {
  launcher::RequestStop();
  engine.RunThread();  // returns at once instead of waiting forever
  // A thread stopped this way sends the view no event at all, and the stop is reset so that later
  // tests run normally.
  EXPECT_TRUE(view.Events().empty());
  launcher::ResetStopForTesting();
}

// What the status line is told: the engine's states in the order a player lives through them.
TEST_F(EngineTest, ActivitiesFollowTheCheckAndTheSession) {
  using Names = std::vector<std::string>;
  {
    SCOPED_TRACE("unreachable until the phase limit");
    engine.updateVersionUrl1 = "http://127.0.0.1:9/bad/version.xml";
    engine.phaseLimitMs = 60;
    engine.prepareTick = platform::TickCount();
    RunToEnd();
    const Names seen = view.Activities();
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen.front(), "connecting");
    EXPECT_EQ(seen.back(), "gave-up");
    // At least three activities are required, so at least one retry lies between connecting and
    // gave-up, and every middle entry must be a retry.
    for (std::size_t i = 1; i + 1 < seen.size(); ++i) EXPECT_EQ(seen[i], "retrying");
  }
}

TEST_F(EngineTest, ActivitiesOfASessionCountItsFiles) {
  patch.patchVersion = "2.0";
  patch.results = {false, true};
  // The notified name is a wide string built from the folder path, and readme.txt is written so
  // that the named file exists.
  const std::wstring file = (wxString::FromUTF8(dir.path()) + "readme.txt").ToStdWstring();
  testing_support::WriteFile(dir / "readme.txt", "x");
  patch.onRun = [&](ScriptedPatch& p) {
    if (p.runs == 0) return;  // the first session fails before any file
    p.Notify(file.c_str(), true);
    p.Notify(nullptr, true);
  };
  // The expected list shows one downloading per session, a retry between the failed session and
  // the successful one, and installing then up-to-date only after the session that notified files.
  RunToEnd();
  EXPECT_EQ(view.Activities(), (std::vector<std::string>{"connecting", "downloading", "retrying",
                                                         "downloading", "installing", "up-to-date"}));
}

// A second launcher on the folder waits while the first holds it, shows why, and then goes on from
// what the first left, not from what version.ini said when it started.
TEST_F(EngineTest, ASecondLauncherWaitsForTheFolderAndTakesUpWhereTheFirstLeftIt) {
  EnableLog();
  platform::FileLock first;
  // This thread takes the lock file first, so the engine running on the second thread finds it
  // held.
  ASSERT_EQ(first.TryLock(dir / launcher::UpdateEngine::kLockFileName), platform::FileLock::Result::kLocked);
  patch.patchVersion = "1.1";
  std::thread second([this] {
    // As the launcher's worker threads do, so that their lines reach run.log.
    wxLog::SetThreadActiveTarget(launcher::CurrentRunLog());
    RunToEnd();
    wxLog::SetThreadActiveTarget(nullptr);
  });
  bool waiting = false;
  // Polling waits up to ten seconds for other-launcher; by then only enter:disable has been sent
  // and no manifest has been loaded.
  for (int i = 0; i < 1000 && !waiting; ++i) {
    const auto activities = view.Activities();
    waiting = std::find(activities.begin(), activities.end(), "other-launcher") != activities.end();
    if (!waiting) platform::SleepMs(10);
  }
  EXPECT_TRUE(waiting);
  EXPECT_EQ(view.Events(), (Events{"enter:disable"}));
  EXPECT_EQ(patch.manifestLoads, 0);
  // The first launcher brings the folder to 1.1 and lets go.
  testing_support::WriteFile(dir / "version.ini", "[Version]\nVersion=1.1\nLVersion=1.0\n");
  first.Unlock();
  second.join();
  EXPECT_EQ(patch.runs, 0u);
  EXPECT_EQ(view.Events(), (Events{"enter:disable", "check-completed", "enter:enable"}));
  EXPECT_EQ(CountLogLines("another launcher is updating this folder"), 1);
  EXPECT_EQ(CountLogLines("The current is the latest version... "), 1);
}

TEST_F(EngineTest, ALauncherClosingWhileItWaitsForTheFolderEndsAtOnce) {
  platform::FileLock first;
  ASSERT_EQ(first.TryLock(dir / launcher::UpdateEngine::kLockFileName), platform::FileLock::Result::kLocked);
  std::thread second([this] { RunToEnd(); });
  // Waiting for the first event makes the stop arrive while the second thread is blocked on the
  // lock, and that thread must then return without loading a manifest.
  for (int i = 0; i < 1000 && view.Events().empty(); ++i) platform::SleepMs(10);
  launcher::RequestStop();
  second.join();
  EXPECT_EQ(patch.manifestLoads, 0);
  launcher::ResetStopForTesting();
}

// With no update server there at all, the player may play within moments, the strip counts down to the
// next try, and an update that turns up before the player plays is installed as usual.
TEST_F(EngineTest, WithTheUpdateServerAwayThePlayerMayPlayAndTheUpdateStillComes) {
  EnableLog();
  // Short backoff waits keep the test quick, and serverThere set to false makes every request fail
  // until the test sets it to true.
  SetBackoffForTesting(30, 200);
  serverThere = false;
  patch.patchVersion = "1.1";
  // The session records 1.1 as reached, the version the server offers.
  patch.onRun = [](ScriptedPatch& p) { p.reached = "1.1"; };
  std::thread worker([this] {
    wxLog::SetThreadActiveTarget(launcher::CurrentRunLog());
    RunToEnd();
    wxLog::SetThreadActiveTarget(nullptr);
  });
  bool playable = false;
  for (int i = 0; i < 1000 && !playable; ++i) {
    const auto events = view.Events();
    // Play must become possible while the server is away, before any manifest has been loaded.
    playable = !events.empty() && events.front() == "enter:enable";
    if (!playable) platform::SleepMs(10);
  }
  EXPECT_TRUE(playable);
  EXPECT_EQ(patch.manifestLoads, 0);
  // The test waits for at least three countdown values so that the countdown is seen moving
  // between tries.
  for (int i = 0; i < 1000 && view.AwayCountdown().size() < 3; ++i) platform::SleepMs(10);
  EXPECT_GE(view.AwayCountdown().size(), 3u);
  // Bringing the server back lets the worker find the update, run one session and end, so join
  // returns.
  serverThere = true;
  worker.join();
  ResetBackoffForTesting();
  EXPECT_EQ(patch.runs, 1u);
  const auto events = view.Events();
  ASSERT_GE(events.size(), 3u);
  // Play waits while the update that came installs.
  EXPECT_EQ(events[0], "enter:enable");
  EXPECT_NE(std::find(events.begin(), events.end(), "enter:disable"), events.end());
  EXPECT_EQ(events.back(), "enter:if-chosen");
  // The away and back lines each appear once, not once per retry.
  EXPECT_EQ(CountLogLines("no update server answers"), 1);
  EXPECT_EQ(CountLogLines("the update server answers again"), 1);
}

TEST_F(EngineTest, WhileTheServerIsAwayClosingTheLauncherEndsTheWait) {
  // With both backoff bounds at 60000 the worker stays in its first wait long enough for the stop
  // to arrive during it.
  SetBackoffForTesting(60000, 60000);
  serverThere = false;
  std::thread worker([this] { RunToEnd(); });
  for (int i = 0; i < 1000 && view.AwayCountdown().empty(); ++i) platform::SleepMs(10);
  ASSERT_FALSE(view.AwayCountdown().empty());
  // A minute less the jitter, counted down in whole seconds.
  EXPECT_LE(view.AwayCountdown().front(), 60u);
  EXPECT_GE(view.AwayCountdown().front(), 45u);
  // The stop must cut the wait short; otherwise join would block for about a minute.
  launcher::RequestStop();
  worker.join();
  ResetBackoffForTesting();
  launcher::ResetStopForTesting();
  EXPECT_EQ(patch.manifestLoads, 0);
}
