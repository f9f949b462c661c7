/*
 * Drives the modal game settings window headlessly and checks what it shows and what it stores.
 * Each test writes its ini files and calls Start. It then queues a callback with RunWhenIdle,
 * clicks GameSetBtn and pumps messages. The callback runs once the settings window exists: it
 * reads that window's controls and clicks inside it, ending with OkBtn or CancelBtn so the window
 * closes. What the callback gathered is asserted after PumpMessages, together with the ini files
 * read back through Profile and the Instance() objects for display, language and download limit.
 */
#include <map>
#include <regex>

#include "common/download/download.h"
#include "launcher/core/run_log.h"
#include "launcher/core/texts.h"
#include "launcher/windows/game_settings.h"
#include "launcher_fixture.h"

namespace {

// Walks the headless z-order from the front and returns the first window with that class name, or
// nullptr when none is open; the tests use a nullptr result to show that a window has closed.
kit::Window* FindWindowOfClass(const std::string& cls) {
  for (kit::Window* w : kit::headless::ZOrder())
    if (w->GetWindowClassName() == cls) return w;
  return nullptr;
}

}  // namespace

// Fixture that records, through Visit, which resolution option the settings window opened on and
// whether GameSetBtn was disabled while it was open.
class SettingsTest : public LauncherTest {
 protected:
  // Opens the settings through GameSetBtn and clicks the given controls inside the modal window.
  void Visit(std::vector<std::string> clicks) {
    // The callback must be queued before GameSetBtn is clicked, because the settings window it
    // looks for only exists after that click.
    kit::headless::RunWhenIdle([this, clicks] {
      kit::Window* settings = FindWindowOfClass("UIGameSettingFrame");
      ASSERT_NE(settings, nullptr);
      // Read before any click, so it is the option the window opened with, not one a click chose.
      seenDuringVisit = Selected(*settings);
      // A null gameSetBtn counts as not disabled, so this is only true when the button exists and
      // is disabled while the settings window is up.
      gameSetDisabled = frame->gameSetBtn && !frame->gameSetBtn->IsEnabled();
      for (const std::string& name : clicks)
        EXPECT_TRUE(kit::headless::ClickControl(*settings, name)) << name;
    });
    ASSERT_TRUE(kit::headless::ClickControl(*frame, "GameSetBtn"));
    kit::headless::PumpMessages();
    // After the pump the settings window and its UIBackGround window must both be gone and
    // GameSetBtn enabled again, whichever of OkBtn or CancelBtn closed it.
    EXPECT_EQ(FindWindowOfClass("UIGameSettingFrame"), nullptr);
    EXPECT_EQ(FindWindowOfClass("UIBackGround"), nullptr);
    EXPECT_TRUE(frame->gameSetBtn->IsEnabled());
  }
  // Returns the first selected resolution option in this fixed order, or an empty string when none
  // is found or selected; the tests expect this order to match the saved Resolution index, e.g. 2
  // gives pel1280_800.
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
  // Resolution=2 is the third option in Selected's list; OK must write the same index back.
  Write("resolution.ini", "[Setting]\nResolution=2\nFullScreen=1\nVoice=1\n");
  Start();
  Visit({"OkBtn"});
  EXPECT_EQ(seenDuringVisit, "pel1280_800");
  EXPECT_TRUE(gameSetDisabled);
  EXPECT_EQ(Profile("resolution.ini", "Setting", "Resolution"), "2");
}

TEST_F(SettingsTest, EmptyResolutionSelectsTheFirstAndOkSavesZero) {
  // An empty Resolution value falls back to the first option, and OK then writes its index 0
  // instead of leaving the value empty.
  Write("resolution.ini", "[Setting]\nResolution=\nFullScreen=0\nVoice=1\n");
  Start();
  Visit({"OkBtn"});
  EXPECT_EQ(seenDuringVisit, "pel800_600");
  EXPECT_EQ(Profile("resolution.ini", "Setting", "Resolution"), "0");
}

TEST_F(SettingsTest, CancelSavesNothingButTheToggleStaysInMemory) {
  Write("resolution.ini", "[Setting]\nResolution=1\nFullScreen=0\nVoice=1\n");
  Start();
  // Picks another resolution and toggles FullScreen, then cancels: neither change reaches
  // resolution.ini, but DisplaySettings keeps the toggled fullScreen flag.
  Visit({"pel1280_768", "FullScreenOption", "CancelBtn"});
  EXPECT_EQ(Profile("resolution.ini", "Setting", "Resolution"), "1");
  EXPECT_EQ(Profile("resolution.ini", "Setting", "FullScreen"), "0");
  EXPECT_TRUE(launcher::DisplaySettings::Instance().fullScreen);
  // The next visit starts from the saved resolution again; OK now stores the toggled flag.
  Visit({"OkBtn"});
  // pel1024_768 is index 1, the saved value, not pel1280_768, which was picked before the cancel.
  EXPECT_EQ(seenDuringVisit, "pel1024_768");
  EXPECT_EQ(Profile("resolution.ini", "Setting", "Resolution"), "1");
  EXPECT_EQ(Profile("resolution.ini", "Setting", "FullScreen"), "1");
}

TEST_F(SettingsTest, OnlyButtonsAreExcludedFromTheSettingsCaption) {
  Start();
  // Every visible control in the caption band must answer WM_NCHITTEST with HTCAPTION, except
  // buttons, which must answer HTCLIENT.
  kit::headless::RunWhenIdle([] {
    kit::Window* settings = FindWindowOfClass("UIGameSettingFrame");
    ASSERT_NE(settings, nullptr);
    kit::PaintManager* pm = settings->GetPaintManager();
    const kit::Rect caption = pm->GetCaptionRect();
    pm->GetRoot()->ForEach([&](kit::Control& c) {
      const kit::Point centre = c.GetPos().Center();
      // Skips controls that are hidden, whose centre lies outside the caption's top and bottom, or
      // whose centre is covered by another control, since a hit test there would report that other
      // control.
      if (!c.IsShown() || centre.y < caption.top || centre.y >= caption.bottom ||
          pm->FindControl(centre) != &c)
        return;
      // caption.right is used as a margin from the client area's right edge, not as a coordinate,
      // so the band ends at the client right minus that margin.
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

// The language and the download limit open as tarn.ini has them; OkBtn stores the choice, and the
// windows' skin texts follow at once.
TEST_F(SettingsTest, LanguageAndDownloadLimitAreChosenAndSavedWithOk) {
  // ServerAddr is a key the settings window does not edit; it must survive the save unchanged.
  Write("tarn.ini", "[Setup]\nLanguage=en\nDownloadLimitKBs=1024\nServerAddr=10.0.0.1\n");
  Start();
  // English is active from the start, so the main window's close tooltip is the English text.
  EXPECT_EQ(frame->closeBtn->GetToolTip(), "Close");
  std::vector<std::string> selected;
  std::map<std::string, std::string> texts;
  kit::headless::RunWhenIdle([&] {
    kit::Window* settings = FindWindowOfClass("UIGameSettingFrame");
    ASSERT_NE(settings, nullptr);
    kit::PaintManager* pm = settings->GetPaintManager();
    for (const char* name :
         {"LangZhOption", "LangEnOption", "LimitNone", "Limit512", "Limit1024", "Limit2048"}) {
      // Collects every selected option in the language and limit groups; the file's en and 1024
      // must give exactly LangEnOption and Limit1024.
      if (pm->FindControlAs<kit::Option>(name)->IsSelected()) selected.push_back(name);
    }
    for (const char* name :
         {"TitleTxt", "DisplayLabel", "LanguageLabel", "LimitNoneTxt", "OpenLogBtn", "HintTxt"})
      texts[name] = pm->FindControl(name)->GetText();
    texts["OkBtn tooltip"] = pm->FindControl("OkBtn")->GetToolTip();
    // Switches to Chinese and 512, then confirms with OK; the assertions after the pump check the
    // result.
    for (const char* name : {"LangZhOption", "Limit512", "OkBtn"})
      EXPECT_TRUE(kit::headless::ClickControl(*settings, name)) << name;
  });
  ASSERT_TRUE(kit::headless::ClickControl(*frame, "GameSetBtn"));
  kit::headless::PumpMessages();

  EXPECT_EQ(selected, (std::vector<std::string>{"LangEnOption", "Limit1024"}));
  EXPECT_EQ(texts,
            (std::map<std::string, std::string>{{"TitleTxt", "Game settings"},
                                                {"DisplayLabel", "Display"},
                                                {"LanguageLabel", "Language"},
                                                {"LimitNoneTxt", "No limit"},
                                                {"OpenLogBtn", "Open log folder"},
                                                {"HintTxt", "Changes apply the next time the game starts."},
                                                {"OkBtn tooltip", "Save"}}));
  EXPECT_EQ(Profile("tarn.ini", "Setup", "Language"), "zh");
  EXPECT_EQ(Profile("tarn.ini", "Setup", "DownloadLimitKBs"), "512");
  EXPECT_EQ(Profile("tarn.ini", "Setup", "ServerAddr"), "10.0.0.1");
  EXPECT_EQ(launcher::LauncherSettings::Instance().language, launcher::Language::kChinese);
  EXPECT_EQ(launcher::LauncherSettings::Instance().downloadLimitKBs, 512u);
  // Every transfer of the launcher takes the limit from now on.
  EXPECT_EQ(ReceiveLimit(), 512 * 1024);
  // Sets the limit back to 0 so it does not stay in force after this test.
  SetReceiveLimit(0);
  EXPECT_EQ(launcher::CurrentLanguage(), launcher::Language::kChinese);
  // The main window and the strip speak Chinese again: the Chinese half of their bilingual tooltips.
  EXPECT_EQ(frame->closeBtn->GetToolTip(), "关闭");
  // The update strip's FullScreenOption tooltip switches along with the main window's.
  EXPECT_EQ(Update().Paint().FindControl("FullScreenOption")->GetToolTip(), "窗口模式");
}

TEST_F(SettingsTest, CancelStoresNoLanguageNorLimit) {
  Write("tarn.ini", "[Setup]\nServerAddr=10.0.0.1\n");
  Start();
  // With no Language or DownloadLimitKBs in tarn.ini, Cancel must leave both keys unwritten,
  // Chinese active, the limit at 0 and the close tooltip in Chinese.
  Visit({"LangEnOption", "Limit2048", "CancelBtn"});
  EXPECT_EQ(Profile("tarn.ini", "Setup", "Language"), "<missing>");
  EXPECT_EQ(Profile("tarn.ini", "Setup", "DownloadLimitKBs"), "<missing>");
  EXPECT_EQ(launcher::CurrentLanguage(), launcher::Language::kChinese);
  EXPECT_EQ(launcher::LauncherSettings::Instance().downloadLimitKBs, 0u);
  EXPECT_EQ(frame->closeBtn->GetToolTip(), "关闭");
}

// A limit that no option offers (written by hand, or by a later launcher) selects none and stays.
TEST_F(SettingsTest, ALimitNoOptionOffersIsKept) {
  // 300 matches none of the no-limit, 512, 1024 or 2048 options.
  Write("tarn.ini", "[Setup]\nDownloadLimitKBs=300\n");
  Start();
  bool anySelected = true;
  kit::headless::RunWhenIdle([&] {
    kit::Window* settings = FindWindowOfClass("UIGameSettingFrame");
    ASSERT_NE(settings, nullptr);
    // Set to false only inside the callback, so a callback that never runs leaves the true from
    // above and fails the test.
    anySelected = false;
    for (const char* name : {"LimitNone", "Limit512", "Limit1024", "Limit2048"})
      anySelected =
          anySelected || settings->GetPaintManager()->FindControlAs<kit::Option>(name)->IsSelected();
    kit::headless::ClickControl(*settings, "OkBtn");
  });
  ASSERT_TRUE(kit::headless::ClickControl(*frame, "GameSetBtn"));
  kit::headless::PumpMessages();
  EXPECT_FALSE(anySelected);
  // OK with no limit option selected writes 300 back unchanged.
  EXPECT_EQ(Profile("tarn.ini", "Setup", "DownloadLimitKBs"), "300");
}

TEST_F(SettingsTest, OpensTheLogFolderAndCopiesASupportSummary) {
  Write("version.ini", "[Version]\nVersion=1.3\nLVersion=1.1\n");
  Start();
  // Logged before the window opens, so the copied summary must already carry this error line with
  // its source file and line number.
  TARN_LOG_ERROR(" a failure support must see");
  std::string hint;
  kit::headless::RunWhenIdle([&] {
    kit::Window* settings = FindWindowOfClass("UIGameSettingFrame");
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(kit::headless::ClickControl(*settings, "OpenLogBtn"));
    EXPECT_TRUE(kit::headless::ClickControl(*settings, "CopyInfoBtn"));
    hint = settings->GetPaintManager()->FindControl("HintTxt")->GetText();
    kit::headless::ClickControl(*settings, "CancelBtn");
  });
  ASSERT_TRUE(kit::headless::ClickControl(*frame, "GameSetBtn"));
  kit::headless::PumpMessages();

  // OpenLogBtn opens the instance folder itself, which is where run.log is written.
  EXPECT_EQ(kit::headless::OpenedFolders(), std::vector<std::string>{dir.path()});
  EXPECT_TRUE(platform::FileExists(dir / "run.log"));
  const std::vector<std::string> copied = kit::headless::ClipboardTexts();
  ASSERT_EQ(copied.size(), 1u);
  const std::string& summary = copied[0];
  // Each piece must appear somewhere in the single clipboard text; their order is not checked.
  for (const std::string& expected :
       {std::string("Game version (Version): 1.3\n"), std::string("Launcher version (LVersion): 1.1\n"),
        "Instance folder: " + dir.path() + "\n", std::string("System: ")}) {
    EXPECT_NE(summary.find(expected), std::string::npos) << expected << " in\n" << summary;
  }
  EXPECT_TRUE(std::regex_search(
      summary, std::regex(R"(: Error: settings_test\.cpp\(\d+\): a failure support must see\n)")))
      << summary;
  // CopyInfoBtn replaces the hint with a note in the default language, Chinese, since tarn.ini
  // sets none here.
  EXPECT_EQ(hint, "支持信息已复制到剪贴板。");
}

// The repair button asks the update thread for a check and repair of the game files, once: the button
// is then disabled, and the hint says where the repair shows.
TEST_F(SettingsTest, TheRepairButtonAsksForARepair) {
  Start();
  bool enabledAfter = true;
  std::string hint;
  kit::headless::RunWhenIdle([&] {
    kit::Window* settings = FindWindowOfClass("UIGameSettingFrame");
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(kit::headless::ClickControl(*settings, "RepairBtn"));
    enabledAfter = settings->GetPaintManager()->FindControl("RepairBtn")->IsEnabled();
    hint = settings->GetPaintManager()->FindControl("HintTxt")->GetText();
    kit::headless::ClickControl(*settings, "CancelBtn");
  });
  // Still false here: the callback has not run, because GameSetBtn has not been clicked yet.
  EXPECT_FALSE(frame->engine.repairRequested);
  ASSERT_TRUE(kit::headless::ClickControl(*frame, "GameSetBtn"));
  kit::headless::PumpMessages();
  EXPECT_TRUE(frame->engine.repairRequested);
  // RepairBtn is disabled right after its first click.
  EXPECT_FALSE(enabledAfter);
  EXPECT_EQ(hint, "正在检查并修复游戏文件，进度显示在主窗口。");
}
