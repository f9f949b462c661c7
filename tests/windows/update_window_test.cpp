#include <functional>
#include <optional>

#include "launcher/windows/update_status.h"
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
  using A = launcher::UpdateView::Activity;
  const struct {
    std::optional<A> activity;  // reported, or else a progress of percent
    float percent;
    const char* zh;
    const char* en;
  } steps[] = {
      {A::kConnecting, 0, "正在连接更新服务器…", "Connecting to the update server…"},
      {A::kRetrying, 0, "无法连接更新服务器，正在重试…", "Cannot reach the update server — retrying…"},
      {A::kDownloading, 0, "正在下载第 1 个文件 0%", "Downloading file 1: 0%"},
      {std::nullopt, 57.9f, "正在下载第 1 个文件 57%", "Downloading file 1: 57%"},
      {A::kRetrying, 0, "无法连接更新服务器，正在重试…", "Cannot reach the update server — retrying…"},
      {A::kDownloading, 0, "正在下载第 1 个文件 0%", "Downloading file 1: 0%"},
      {std::nullopt, 100, "正在下载第 1 个文件 100%", "Downloading file 1: 100%"},
      {A::kInstalling, 0, "正在安装第 1 个文件 0%", "Installing file 1: 0%"},
      {std::nullopt, 50, "正在安装第 1 个文件 50%", "Installing file 1: 50%"},
      {A::kDownloading, 0, "正在下载第 2 个文件 0%", "Downloading file 2: 0%"},
      {A::kInstalling, 0, "正在安装第 2 个文件 0%", "Installing file 2: 0%"},
      {A::kUpToDate, 0, "已是最新版本", "Up to date"},
      {std::nullopt, 100, "已是最新版本", "Up to date"},
      {A::kGaveUp, 0, "暂时无法更新，仍可进入游戏", "Cannot update now — you can still play"},
  };
  // The same run in either language of tarn.ini.
  for (const char* language : {"zh", "en"}) {
    const bool english = std::string(language) == "en";
    Write("tarn.ini", std::string("[Setup]\nLanguage=") + language + "\n");
    Start();
    SettleWorkers();
    launcher::UIUpdateWnd& u = Update();
    ASSERT_TRUE(u.statusTxt);
    int step = 0;
    for (const auto& s : steps) {
      if (s.activity) {
        u.ShowActivity(*s.activity);
      } else {
        u.SetUpdateProgress(s.percent);
      }
      EXPECT_EQ(u.statusTxt->GetText(), english ? s.en : s.zh) << language << ", step " << step;
      // Up to date, the bar is full whatever an installation left on it, and its text says so.
      if (s.activity == A::kUpToDate) {
        EXPECT_EQ(u.progressTxt->GetText(), "100%") << language << ", step " << step;
        EXPECT_EQ(u.progressCtrl->GetValue(), 100) << language << ", step " << step;
      }
      ++step;
    }
    Stop();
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
  EXPECT_EQ(Update().statusTxt->GetText(), "无法连接更新服务器，正在重试…");
}

// A download under way: file 2 of 5 of the update to 1.3, 12.5 of 40 MB at 1.25 MB/s, 23 s left.
static launcher::DownloadProgress SteadyDownload() {
  launcher::DownloadProgress p;
  p.fileNumber = 2;
  p.fileCount = 5;
  p.doneBytes = 12.5 * 1024 * 1024;
  p.totalBytes = 40 * 1024 * 1024;
  p.bytesPerSecond = 1.25 * 1024 * 1024;
  p.secondsLeft = 23;
  p.targetVersion = "1.3";
  p.percent = 31.25f;
  return p;
}

// What a player reads of a download at a glance, in either language.
TEST(DownloadStatusText, VersionFilesMegabytesSpeedAndTimeLeftOrWaiting) {
  const launcher::DownloadProgress base = SteadyDownload();
  struct Case {
    const char* name;
    std::function<void(launcher::DownloadProgress&)> change;
    const char* zh;
    const char* en;
  };
  const Case cases[] = {
      {"steady", nullptr, "更新到 1.3 · 第 2/5 个文件 · 12.5/40.0 MB · 1.2 MB/s · 剩余 23 秒 · 31%",
       "Updating to 1.3 · file 2 of 5 · 12.5/40.0 MB · 1.2 MB/s · 23 s left · 31%"},
      {"minutes", [](launcher::DownloadProgress& p) { p.secondsLeft = 125; },
       "更新到 1.3 · 第 2/5 个文件 · 12.5/40.0 MB · 1.2 MB/s · 剩余 2 分 05 秒 · 31%",
       "Updating to 1.3 · file 2 of 5 · 12.5/40.0 MB · 1.2 MB/s · 2 min 05 s left · 31%"},
      {"stalled", [](launcher::DownloadProgress& p) { p.waiting = true; },
       "更新到 1.3 · 第 2/5 个文件 · 12.5/40.0 MB · 正在等待服务器…",
       "Updating to 1.3 · file 2 of 5 · 12.5/40.0 MB · waiting for the server…"},
      {"no sizes announced",
       [](launcher::DownloadProgress& p) {
         p.totalBytes = 0;
         p.secondsLeft = -1;
       },
       "更新到 1.3 · 第 2/5 个文件 · 12.5 MB · 1.2 MB/s · 31%",
       "Updating to 1.3 · file 2 of 5 · 12.5 MB · 1.2 MB/s · 31%"},
  };
  for (const Case& c : cases) {
    launcher::DownloadProgress p = base;
    if (c.change) c.change(p);
    launcher::SetLanguage(launcher::Language::kChinese);
    EXPECT_EQ(launcher::DownloadStatusText(p), c.zh) << c.name;
    launcher::SetLanguage(launcher::Language::kEnglish);
    EXPECT_EQ(launcher::DownloadStatusText(p), c.en) << c.name;
  }
  launcher::SetLanguage(launcher::Language::kChinese);
}

// A repair as the player reads it, stage by stage, with the bar's place.
TEST(RepairStatusText, EachStageSaysHowFarAndHowItEnded) {
  using Stage = launcher::RepairProgress::Stage;
  struct Case {
    Stage stage;
    std::uint64_t broken;
    std::uint64_t repaired;
    const char* en;
    std::optional<float> percent;
  };
  const Case cases[] = {
      {Stage::kIndex, 0, 0, "Fetching the list of game files…", 0.0f},
      {Stage::kChecking, 0, 0, "Checking the game files · 30/120 · 256.0/1024.0 MB", 25.0f},
      {Stage::kChecking, 3, 0, "Checking the game files · 30/120 · 256.0/1024.0 MB · 3 broken", 25.0f},
      {Stage::kFetching, 3, 0, "Fetching repairs · 1/3 · 1.0/4.0 MB", 25.0f},
      {Stage::kInstalling, 3, 0, "Repairing the game files…", 100.0f},
      {Stage::kDone, 0, 0, "The game files are sound: 120 files checked", 100.0f},
      {Stage::kDone, 3, 3, "Repair done: 120 files checked, 3 repaired", 100.0f},
      {Stage::kFailed, 3, 0, "The repair did not finish; the game files are unchanged (see run.log)",
       std::nullopt},
  };
  launcher::SetLanguage(launcher::Language::kEnglish);
  for (const Case& c : cases) {
    launcher::RepairProgress p;
    p.stage = c.stage;
    p.filesChecked = c.stage == Stage::kChecking ? 30 : 120;
    p.filesTotal = 120;
    p.bytesChecked = 256u << 20;
    p.bytesTotal = 1024u << 20;
    p.broken = c.broken;
    p.repaired = c.repaired;
    p.objectsFetched = 1;
    p.objectsTotal = 3;
    p.bytesFetched = 1u << 20;
    p.fetchTotal = 4u << 20;
    EXPECT_EQ(launcher::RepairStatusText(p), c.en) << static_cast<int>(c.stage);
    EXPECT_EQ(launcher::RepairPercent(p), c.percent) << static_cast<int>(c.stage);
  }
  launcher::SetLanguage(launcher::Language::kChinese);
}

// The status line is written from what the engine last reported: a language switch rewrites it at once,
// and a strip too narrow for the whole download line leaves out the speed, then the version, instead of
// cutting the line off.
TEST_F(LauncherTest, StatusLineFollowsTheLanguageAndFitsItsStrip) {
  const launcher::DownloadProgress progress = SteadyDownload();
  struct Variant {
    platform::DisplayMode screen;
    const char* en;
  };
  const Variant variants[] = {
      {{1280, 1024, 32}, "Updating to 1.3 · file 2 of 5 · 12.5/40.0 MB · 1.2 MB/s · 23 s left · 31%"},
      {{800, 600, 32}, "Updating to 1.3 · file 2 of 5 · 12.5/40.0 MB · 23 s left · 31%"},
  };
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.screen.width);
    kit::headless::SetDisplayMode(v.screen);
    Write("tarn.ini", "[Setup]\nLanguage=en\n");
    Start();
    SettleWorkers();
    launcher::UIUpdateWnd& u = Update();
    ASSERT_TRUE(u.statusTxt);
    u.ShowDownload(progress);
    EXPECT_EQ(u.statusTxt->GetText(), v.en);
    EXPECT_TRUE(kit::TextFits(*u.statusTxt, u.statusTxt->GetText()));

    launcher::SetLanguage(launcher::Language::kChinese);
    frame->LanguageChanged(launcher::Language::kEnglish);
    EXPECT_EQ(u.statusTxt->GetText().rfind("更新到 1.3 · 第 2/5 个文件 · 12.5/40.0 MB", 0), 0u)
        << u.statusTxt->GetText();
    EXPECT_TRUE(kit::TextFits(*u.statusTxt, u.statusTxt->GetText()));

    u.ShowServerAway(12);
    EXPECT_EQ(u.statusTxt->GetText(), "无法连接更新服务器，可以进入游戏；12 秒后重试");
    launcher::SetLanguage(launcher::Language::kEnglish);
    frame->LanguageChanged(launcher::Language::kChinese);
    EXPECT_EQ(u.statusTxt->GetText(), "No update server answers — you can play; next try in 12 s");
    Stop();
  }
  // An instance so narrow that even the shortest line is cut keeps the shortest one.
  kit::headless::SetDisplayMode({1280, 1024, 32});
  Write("tarn.ini", "[Setup]\nLanguage=en\n");
  Start();
  launcher::UIUpdateWnd& u = Update();
  ASSERT_TRUE(u.statusTxt);
  u.statusTxt->SetAttribute("pos", "14,24,40,17");
  u.ShowDownload(progress);
  EXPECT_EQ(u.statusTxt->GetText(), "file 2 of 5 · 12.5/40.0 MB · 23 s left · 31%");
}

// What the strip said reaches run.log: each new kind at once, a running one not with every report.
TEST_F(LauncherTest, RunLogKeepsWhatTheStripSaid) {
  Write("tarn.ini", "[Setup]\nLanguage=en\n");
  Start();
  SettleWorkers();
  ASSERT_TRUE(frame->LogEnabled());
  launcher::UIUpdateWnd& u = Update();
  launcher::DownloadProgress progress;
  progress.fileNumber = 1;
  progress.fileCount = 1;
  progress.totalBytes = 3 * 1024 * 1024;
  for (int i = 1; i <= 5; ++i) {
    progress.doneBytes = i * 100 * 1024;
    u.ShowDownload(progress);
  }
  progress.waiting = true;
  u.ShowDownload(progress);
  u.ShowServerAway(3);
  const std::string log = RunLog();
  EXPECT_NE(log.find("strip: file 1 of 1 · 0.1/3.0 MB · 0%"), std::string::npos) << log;
  EXPECT_EQ(log.find("strip: file 1 of 1 · 0.5/3.0 MB · 0%"), std::string::npos) << log;
  EXPECT_NE(log.find("strip: file 1 of 1 · 0.5/3.0 MB · waiting for the server…"), std::string::npos) << log;
  EXPECT_NE(log.find("strip: No update server answers — you can play; next try in 3 s"), std::string::npos)
      << log;
}
