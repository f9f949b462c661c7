#include "launcher/windows/game_settings.h"
#include "launcher_fixture.h"

namespace {

kit::Window* FindWindowOfClass(const std::string& cls) {
  for (kit::Window* w : kit::headless::ZOrder())
    if (w->GetWindowClassName() == cls) return w;
  return nullptr;
}

}  // namespace

class SettingsTest : public LauncherTest {
 protected:
  // Opens the settings through GameSetBtn and clicks the given controls inside the modal window.
  void Visit(std::vector<std::string> clicks) {
    kit::headless::RunWhenIdle([this, clicks] {
      kit::Window* settings = FindWindowOfClass("UIGameSettingFrame");
      ASSERT_NE(settings, nullptr);
      seenDuringVisit = Selected(*settings);
      gameSetDisabled = frame->gameSetBtn && !frame->gameSetBtn->IsEnabled();
      for (const std::string& name : clicks)
        EXPECT_TRUE(kit::headless::ClickControl(*settings, name)) << name;
    });
    ASSERT_TRUE(kit::headless::ClickControl(*frame, "GameSetBtn"));
    kit::headless::PumpMessages();
    EXPECT_EQ(FindWindowOfClass("UIGameSettingFrame"), nullptr);
    EXPECT_EQ(FindWindowOfClass("UIBackGround"), nullptr);
    EXPECT_TRUE(frame->gameSetBtn->IsEnabled());
  }
  static std::string Selected(kit::Window& settings) {
    for (const char* name : {"pel800_600", "pel1024_768", "pel1280_800", "pel1280_768"}) {
      auto* o = settings.GetPaintManager()->FindControlAs<kit::Option>(name);
      if (o && o->IsSelected()) return name;
    }
    return "";
  }
  std::string seenDuringVisit;
  bool gameSetDisabled = false;
};

TEST_F(SettingsTest, OpensOnTheSavedResolutionAndOkSavesIt) {
  Write("resolution.ini", "[Setting]\nResolution=2\nFullScreen=1\nVoice=1\n");
  Start();
  Visit({"OkBtn"});
  EXPECT_EQ(seenDuringVisit, "pel1280_800");
  EXPECT_TRUE(gameSetDisabled);
  EXPECT_EQ(Profile("resolution.ini", "Setting", "Resolution"), "2");
}

TEST_F(SettingsTest, EmptyResolutionSelectsTheFirstAndOkSavesZero) {
  Write("resolution.ini", "[Setting]\nResolution=\nFullScreen=0\nVoice=1\n");
  Start();
  Visit({"OkBtn"});
  EXPECT_EQ(seenDuringVisit, "pel800_600");
  EXPECT_EQ(Profile("resolution.ini", "Setting", "Resolution"), "0");
}

TEST_F(SettingsTest, CancelSavesNothingButTheToggleStaysInMemory) {
  Write("resolution.ini", "[Setting]\nResolution=1\nFullScreen=0\nVoice=1\n");
  Start();
  Visit({"pel1280_768", "FullScreenOption", "CancelBtn"});
  EXPECT_EQ(Profile("resolution.ini", "Setting", "Resolution"), "1");
  EXPECT_EQ(Profile("resolution.ini", "Setting", "FullScreen"), "0");
  EXPECT_TRUE(launcher::DisplaySettings::Instance().fullScreen);
  // The next visit starts from the saved resolution again; OK now stores the toggled flag.
  Visit({"OkBtn"});
  EXPECT_EQ(seenDuringVisit, "pel1024_768");
  EXPECT_EQ(Profile("resolution.ini", "Setting", "Resolution"), "1");
  EXPECT_EQ(Profile("resolution.ini", "Setting", "FullScreen"), "1");
}

TEST_F(SettingsTest, OnlyButtonsAreExcludedFromTheSettingsCaption) {
  Start();
  kit::headless::RunWhenIdle([] {
    kit::Window* settings = FindWindowOfClass("UIGameSettingFrame");
    ASSERT_NE(settings, nullptr);
    kit::PaintManager* pm = settings->GetPaintManager();
    const kit::Rect caption = pm->GetCaptionRect();
    pm->GetRoot()->ForEach([&](kit::Control& c) {
      const kit::Point centre = c.GetPos().Center();
      if (!c.IsShown() || centre.y < caption.top || centre.y >= caption.bottom ||
          pm->FindControl(centre) != &c)
        return;
      if (centre.x < caption.left || centre.x >= settings->GetClientRect().right - caption.right) return;
      const auto hit =
          settings->SendMessage(kit::WM_NCHITTEST, 0, kit::LParamFromPoint(settings->ClientToScreen(centre)));
      EXPECT_EQ(hit, c.GetClass() == "ButtonUI" ? kit::HTCLIENT : kit::HTCAPTION) << c.GetName();
    });
    kit::headless::ClickControl(*settings, "CancelBtn");
  });
  ASSERT_TRUE(kit::headless::ClickControl(*frame, "GameSetBtn"));
  kit::headless::PumpMessages();
}
