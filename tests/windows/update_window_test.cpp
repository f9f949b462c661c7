#include <optional>

#include "launcher_fixture.h"

TEST_F(LauncherTest, UpdateProgressTextBarAndMarker) {
  Start();
  launcher::UIUpdateWnd& u = Update();
  ASSERT_TRUE(u.progressCtrl && u.progressTxt && u.progressImg);
  const int barX = u.progressCtrl->GetFixedXY().x;
  const int barW = u.progressCtrl->GetFixedWidth();
  const int markerY = u.progressImg->GetFixedXY().y;

  u.progressCtrl->SetMaxValue(100);
  u.SetUpdateProgress(0);
  EXPECT_EQ(u.progressTxt->GetText(), "0%");
  EXPECT_EQ(u.progressCtrl->GetValue(), 0);
  EXPECT_EQ(u.progressImg->GetPos().left, barX - 5);
  EXPECT_EQ(u.progressImg->GetPos().top, markerY);
  EXPECT_EQ(u.progressImg->GetPos().Width(), u.progressImg->GetFixedWidth());

  u.SetUpdateProgress(99.99f);
  EXPECT_EQ(u.progressTxt->GetText(), "99%");
  EXPECT_EQ(u.progressCtrl->GetValue(), 99);

  u.progressCtrl->SetMaxValue(1000);
  u.SetUpdateProgress(100);
  EXPECT_EQ(u.progressTxt->GetText(), "100%");
  EXPECT_EQ(u.progressCtrl->GetValue(), 1000);
  EXPECT_EQ(u.progressImg->GetPos().left, barX + barW - 5);
}

TEST_F(LauncherTest, EngineProgressReachesTheWindowThroughTheUiThread) {
  Start();
  std::thread worker([this] {
    frame->SetUpdateProgress(40);
    frame->SetUpdateProgress(57.9f);  // coalesced: the last value wins
    frame->ShowVersion("1.3");
  });
  worker.join();
  EXPECT_NE(Update().progressTxt->GetText(), "57%");  // nothing touched the window from the worker
  kit::headless::PumpMessages();
  EXPECT_EQ(Update().progressTxt->GetText(), "57%");
  EXPECT_EQ(Update().curVersionTxt->GetText(), "1.3");
}

TEST_F(LauncherTest, FullScreenOptionOfTheStripShowsAndTogglesTheSettingInMemory) {
  Write("resolution.ini", "[Setting]\nResolution=1\nFullScreen=1\nVoice=1\n");
  Start();
  auto* option = Update().Find<kit::Option>("FullScreenOption");
  if (!option) GTEST_SKIP() << "skin without the option";
  EXPECT_FALSE(option->IsSelected());  // selected means windowed
  ASSERT_TRUE(kit::headless::ClickControl(Update(), "FullScreenOption"));
  EXPECT_FALSE(launcher::DisplaySettings::Instance().fullScreen);
  EXPECT_TRUE(option->IsSelected());
  EXPECT_EQ(Profile("resolution.ini", "Setting", "FullScreen"), "1");  // saved only by the settings window
}

// Before any server list is read, the strip already shows the installed version: the greater of the
// client and launcher versions, compared as texts.
TEST_F(LauncherTest, InstalledVersionIsShownFromTheFirstPaintWithoutAServerList) {
  const struct {
    const char* version;
    const char* launcherVersion;
    const char* shown;
  } cases[] = {{"1.2", "1.10", "1.2"}, {"1.1", "1.1.5", "1.1.5"}, {"2.0", "2.0", "2.0"}};
  for (const auto& c : cases) {
    Write("version.ini",
          std::string("[Version]\nVersion=") + c.version + "\nLVersion=" + c.launcherVersion + "\n");
    launcher::VersionInfo::Instance().ResetForTesting();
    Start();
    ASSERT_FALSE(platform::FileExists(dir / "ServerList.xml"));
    ASSERT_TRUE(Update().curVersionTxt);
    EXPECT_TRUE(Update().Paint().WindowInitSent()) << c.version;
    EXPECT_EQ(Update().curVersionTxt->GetText(), c.shown) << c.version << " / " << c.launcherVersion;
    Stop();
  }
}

// The status line says in words what the engine does: each engine state in turn, in the order the
// engine reports them for a check, a failed session, its retry and two files.
TEST_F(LauncherTest, StatusLineSaysWhatTheUpdateEngineDoes) {
  Start();
  SettleWorkers();
  launcher::UIUpdateWnd& u = Update();
  ASSERT_TRUE(u.statusTxt);

  using A = launcher::UpdateView::Activity;
  const struct {
    std::optional<A> activity;  // reported, or else a progress of percent
    float percent;
    const char* shown;
  } steps[] = {
      {A::kConnecting, 0, "正在连接更新服务器… / Connecting to the update server…"},
      {A::kRetrying, 0, "无法连接更新服务器，正在重试… / Cannot reach the update server — retrying…"},
      {A::kDownloading, 0, "正在下载第 1 个文件 0% / Downloading file 1: 0%"},
      {std::nullopt, 57.9f, "正在下载第 1 个文件 57% / Downloading file 1: 57%"},
      {A::kRetrying, 0, "无法连接更新服务器，正在重试… / Cannot reach the update server — retrying…"},
      {A::kDownloading, 0, "正在下载第 1 个文件 0% / Downloading file 1: 0%"},
      {std::nullopt, 100, "正在下载第 1 个文件 100% / Downloading file 1: 100%"},
      {A::kInstalling, 0, "正在安装第 1 个文件 0% / Installing file 1: 0%"},
      {std::nullopt, 50, "正在安装第 1 个文件 50% / Installing file 1: 50%"},
      {A::kDownloading, 0, "正在下载第 2 个文件 0% / Downloading file 2: 0%"},
      {A::kInstalling, 0, "正在安装第 2 个文件 0% / Installing file 2: 0%"},
      {A::kUpToDate, 0, "已是最新版本 / Up to date"},
      {std::nullopt, 100, "已是最新版本 / Up to date"},
      {A::kGaveUp, 0, "暂时无法更新，仍可进入游戏 / Cannot update now — you can still play"},
  };
  int step = 0;
  for (const auto& s : steps) {
    if (s.activity) {
      u.ShowActivity(*s.activity);
    } else {
      u.SetUpdateProgress(s.percent);
    }
    EXPECT_EQ(u.statusTxt->GetText(), s.shown) << "step " << step;
    ++step;
  }
}

TEST_F(LauncherTest, EngineActivityReachesTheStatusLineThroughTheUiThread) {
  Start();
  SettleWorkers();
  std::thread worker([this] { frame->ShowActivity(launcher::UpdateView::Activity::kRetrying); });
  worker.join();
  ASSERT_TRUE(Update().statusTxt);
  EXPECT_EQ(Update().statusTxt->GetText(), "");  // nothing touched the window from the worker
  kit::headless::PumpMessages();
  EXPECT_EQ(Update().statusTxt->GetText(),
            "无法连接更新服务器，正在重试… / Cannot reach the update server — retrying…");
}
