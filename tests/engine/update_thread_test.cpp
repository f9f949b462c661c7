#include "engine_fixture.h"

using Events = std::vector<std::string>;

TEST_F(EngineTest, CurrentVersionsEndTheThreadWithoutASession) {
  EnableLog();
  RunToEnd();
  EXPECT_EQ(view.Events(), (Events{"check-completed", "enter:enable"}));
  EXPECT_EQ(patch.runs, 0u);
  EXPECT_EQ(CountLogLines("Please later is connect to the server... "), 1);
  EXPECT_EQ(CountLogLines("The current is the latest version... "), 1);
  EXPECT_FALSE(engine.updatePending);
}

TEST_F(EngineTest, DueUpdateRunsTheSessionUntilItSucceeds) {
  EnableLog();
  patch.patchVersion = "0.9";  // older than installed: still due
  patch.results = {false, false, true};
  RunToEnd();
  EXPECT_EQ(patch.runs, 3u);
  EXPECT_EQ(patch.releases, 1);  // unloaded after the successful session
  EXPECT_EQ(engine.patchClient.load(), nullptr);
  EXPECT_EQ(view.Events(), (Events{"check-completed", "enter:disable", "enter:if-chosen"}));
  EXPECT_EQ(CountLogLines("Connect the server and update... "), 1);
  EXPECT_EQ(CountLogLines("Please later is connect to the server... "), 4);
}

TEST_F(EngineTest, AMissingProtectionFileMakesAnUpdateDue) {
  platform::RemoveFile(dir / tidemend::kProtectionService);
  RunToEnd();
  EXPECT_EQ(patch.runs, 1u);
}

TEST_F(EngineTest, UnreachableServersTimeOutInTheCheckingPhase) {
  EnableLog();
  engine.updateVersionUrl1 = "http://127.0.0.1:9/bad/version.xml";
  engine.phaseLimitMs = 60;
  engine.prepareTick = platform::TickCount();
  RunToEnd();
  EXPECT_EQ(view.Events(), (Events{"enter:enable"}));
  EXPECT_FALSE(engine.updatePending);
  // Every pass logs its start and the connection error.
  EXPECT_EQ(CountLogLines("can not connect update server!"), CountLogLines("Please later is connect") - 1);
  EXPECT_GE(CountLogLines("can not connect update server! may be update server not open! "), 1);
  EXPECT_EQ(CountLogLines("The network is busy,please update again later!"), 1);
}

TEST_F(EngineTest, SecondAddressIsTriedWhenTheFirstFails) {
  engine.updateVersionUrl1 = "http://127.0.0.1:9/bad/version.xml";
  engine.updateVersionUrl2 = "http://127.0.0.1:9/good/version.xml";
  RunToEnd();
  EXPECT_EQ(patch.manifestLoads, 2);
  EXPECT_EQ(view.Events(), (Events{"check-completed", "enter:enable"}));
}

TEST_F(EngineTest, WithoutThePatchLibraryTheClientCountsAsCurrent) {
  libraryPresent = false;
  RunToEnd();
  EXPECT_EQ(view.Events(), (Events{"check-completed", "enter:enable"}));
  EXPECT_EQ(patch.m_pfnNotify, nullptr);
}

TEST_F(EngineTest, FreshClientLosesItsDataFolderAtEveryCheck) {
  launcher::VersionInfo::Instance().version = "0.0";
  patch.patchVersion = "0.0";
  ASSERT_TRUE(platform::CreateDirs(dir / "data/xxurlw"));
  ASSERT_TRUE(platform::CreateDirs(dir / "temp/old"));
  ASSERT_TRUE(engine.CheckVersion());
  EXPECT_FALSE(engine.updatePending);
  EXPECT_FALSE(platform::PathExists(dir / "data"));
  EXPECT_FALSE(platform::PathExists(dir / "temp"));
}

TEST_F(EngineTest, FailedInstallationThenFailedSessionEndsAsOnATimeOut) {
  EnableLog();
  patch.patchVersion = "2.0";
  patch.results = {false, false, false};
  patch.onRun = [this](ScriptedPatch&) { engine.updatePending = false; };  // as a failed installation does
  RunToEnd();
  EXPECT_EQ(patch.runs, 1u);
  EXPECT_EQ(view.Events(), (Events{"check-completed", "enter:disable", "enter:enable"}));
  EXPECT_EQ(CountLogLines("The network is busy,please update again later!"), 1);
}

TEST_F(EngineTest, TransferProgressMovesOnlyWithAKnownTotal) {
  ASSERT_TRUE(engine.CheckVersion());
  launcher::UpdateEngine::OnTransferProgress(nullptr, 0, 500, 0, 0);
  launcher::UpdateEngine::OnTransferProgress(nullptr, 1000, 579, 0, 0);
  EXPECT_EQ(view.Progress(), (std::vector<float>{57}));
}

TEST_F(EngineTest, TeardownStopsAThreadThatWaitsForGo) {
  launcher::RequestStop();
  engine.RunThread();  // returns at once instead of waiting forever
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
    for (std::size_t i = 1; i + 1 < seen.size(); ++i) EXPECT_EQ(seen[i], "retrying");
  }
}

TEST_F(EngineTest, ActivitiesOfASessionCountItsFiles) {
  patch.patchVersion = "2.0";
  patch.results = {false, true};
  const std::wstring file = (wxString::FromUTF8(dir.path()) + "readme.txt").ToStdWstring();
  testing_support::WriteFile(dir / "readme.txt", "x");
  patch.onRun = [&](ScriptedPatch& p) {
    if (p.runs == 0) return;  // the first session fails before any file
    p.Notify(file.c_str(), true);
    p.Notify(nullptr, true);
  };
  RunToEnd();
  EXPECT_EQ(view.Activities(),
            (std::vector<std::string>{"connecting", "downloading", "retrying", "downloading", "installing",
                                      "downloading", "up-to-date"}));
}
