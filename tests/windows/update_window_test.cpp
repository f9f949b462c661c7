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
