/*
 * Shows the game client's display choices and the launcher's language and download limit, and
 * keeps the player's clicks in pending fields that only OkBtn writes through Save. SetUp reads the
 * stored values and marks the matching options. Notify maps each clicked control to a pending
 * value or an action. Save stores the choices and also applies the language and download limit to
 * the running launcher. OK and Cancel both end in Leave, which closes this window and then its
 * backdrop.
 */
#include "launcher/windows/game_settings.h"

#include "common/download/download.h"
#include "launcher/core/config.h"
#include "launcher/core/frame_window.h"
#include "launcher/core/support_summary.h"
#include "launcher/core/text.h"
#include "launcher/windows/panels.h"

namespace launcher {
namespace {

struct ResolutionOption {
  const char* name;
  const char* index;
};
constexpr ResolutionOption kResolutions[] = {
    {"pel800_600", "0"}, {"pel1024_768", "1"}, {"pel1280_800", "2"}, {"pel1280_768", "3"}};

struct LanguageOption {
  const char* name;
  Language language;
};
constexpr LanguageOption kLanguages[] = {{"LangZhOption", Language::kChinese},
                                         {"LangEnOption", Language::kEnglish}};

// KB/s; 0 for none.
struct LimitOption {
  const char* name;
  unsigned kbPerSecond;
};
constexpr LimitOption kLimits[] = {
    {"LimitNone", 0}, {"Limit512", 512}, {"Limit1024", 1024}, {"Limit2048", 2048}};

}  // namespace

void UIGameSettingWnd::SetUp() {
  DisplaySettings& display = DisplaySettings::Instance();
  if (auto* fullScreen = Find<kit::Option>("FullScreenOption")) fullScreen->Selected(!display.fullScreen);
  for (const ResolutionOption& r : kResolutions) {
    auto* option = Find<kit::Option>(r.name);
    if (!option) continue;
    // A value already pending wins over the stored one, and with neither the first resolution
    // ("0") is assumed; a stored "2", for example, selects pel1280_800. A stored value that no
    // option matches selects nothing but stays pending. When the skin has no resolution option at
    // all, pendingResolution is left as it was.
    const wxString current = !pendingResolution.empty()    ? pendingResolution
                             : !display.resolution.empty() ? display.resolution
                                                           : wxString("0");
    if (current == r.index) option->Selected(true);
    pendingResolution = current;
  }
  const LauncherSettings& settings = LauncherSettings::Instance();
  pendingLanguage = settings.language;
  for (const LanguageOption& l : kLanguages) {
    if (auto* option = Find<kit::Option>(l.name)) option->Selected(l.language == pendingLanguage);
  }
  // A limit written into tarn.ini by hand may match no option: none is selected, and it is kept.
  pendingDownloadLimit = settings.downloadLimitKBs;
  for (const LimitOption& l : kLimits) {
    if (auto* option = Find<kit::Option>(l.name)) option->Selected(l.kbPerSecond == pendingDownloadLimit);
  }
}

kit::LResult UIGameSettingWnd::HandleMessage(kit::Msg msg, kit::WParam wParam, kit::LParam lParam) {
  if (msg == kit::WM_CREATE) return OnCreate();
  if (msg == kit::WM_NCHITTEST) return CaptionHitTest(lParam, {"ButtonUI"}, true);
  return PassOn(msg, wParam, lParam);
}

void UIGameSettingWnd::Notify(kit::Notification& n) {
  // Only clicks that have a sender are handled. Each option group returns on its first match, so
  // an option's name never reaches the button checks below.
  if (n.type != "click" || !n.sender) return;
  const std::string& name = n.sender->GetName();
  DisplaySettings& display = DisplaySettings::Instance();
  if (name == "FullScreenOption") {
    display.fullScreen = !display.fullScreen;  // saved only with OkBtn
    return;
  }
  for (const ResolutionOption& r : kResolutions) {
    if (name == r.name) {
      pendingResolution = r.index;
      return;
    }
  }
  for (const LanguageOption& l : kLanguages) {
    if (name == l.name) {
      pendingLanguage = l.language;
      return;
    }
  }
  for (const LimitOption& l : kLimits) {
    if (name == l.name) {
      pendingDownloadLimit = l.kbPerSecond;
      return;
    }
  }
  if (name == "OpenLogBtn") {
    kit::OpenFolder(Utf8(mainWnd->instanceDir));  // where run.log is
  } else if (name == "CopyInfoBtn") {
    if (kit::SetClipboardText(SupportSummary(mainWnd->instanceDir))) {
      if (kit::Control* hint = Paint().FindControl("HintTxt"))
        hint->SetText(Text(TextId::kSupportInfoCopied));
    }
  } else if (name == "RepairBtn") {
    // The repair runs on the update thread once it is free; the strip of the main window shows it.
    mainWnd->RequestRepair();
    // Disabled so that a second click cannot request another repair while this window is open.
    n.sender->SetEnabled(false);
    if (kit::Control* hint = Paint().FindControl("HintTxt")) hint->SetText(Text(TextId::kRepairStarted));
  } else if (name == "OkBtn") {
    Save();
    Leave();
  } else if (name == "CancelBtn") {
    Leave();
  }
}

void UIGameSettingWnd::Save() {
  DisplaySettings& display = DisplaySettings::Instance();
  display.resolution = pendingResolution;
  display.Save();
  LauncherSettings& settings = LauncherSettings::Instance();
  // Kept before it is overwritten so the main window can be told which language its texts show
  // now; the switch happens only when the choice changed.
  const Language previous = settings.language;
  settings.language = pendingLanguage;
  settings.downloadLimitKBs = pendingDownloadLimit;
  // Widened before the multiplication so that a large KB/s value written by hand cannot overflow
  // the unsigned type; 512 KB/s becomes 524288 bytes per second, and 0 stays 0.
  SetReceiveLimit(static_cast<curl_off_t>(pendingDownloadLimit) * 1024);
  settings.SavePreferences();
  if (pendingLanguage != previous) {
    SetLanguage(pendingLanguage);
    mainWnd->LanguageChanged(previous);
  }
}

void UIGameSettingWnd::Leave() {
  // Re-enabled here because the backdrop disabled this button when it opened this window.
  if (mainWnd->gameSetBtn) mainWnd->gameSetBtn->SetEnabled(true);
  // Copied first because Close may end in OnFinalMessage, which deletes this window, so its fields
  // cannot be read afterwards; the backdrop that opened this window is closed last.
  UIBackGroundWnd* background = backgroundWnd;
  Close();
  if (background) background->Close();
}

}  // namespace launcher
