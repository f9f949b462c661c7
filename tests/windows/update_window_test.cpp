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
