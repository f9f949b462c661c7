#include "launcher/windows/game_settings.h"

#include "launcher/core/config.h"
#include "launcher/core/frame_window.h"
#include "launcher/windows/panels.h"

namespace launcher {
namespace {

struct ResolutionOption {
  const char* name;
  const char* index;
};
constexpr ResolutionOption kResolutions[] = {
    {"pel800_600", "0"}, {"pel1024_768", "1"}, {"pel1280_800", "2"}, {"pel1280_768", "3"}};

}  // namespace

void UIGameSettingWnd::SetUp() {
  DisplaySettings& display = DisplaySettings::Instance();
  if (auto* fullScreen = Find<kit::Option>("FullScreenOption")) fullScreen->Selected(!display.fullScreen);
  for (const ResolutionOption& r : kResolutions) {
    auto* option = Find<kit::Option>(r.name);
    if (!option) continue;
    const wxString current = !pendingResolution.empty()    ? pendingResolution
                             : !display.resolution.empty() ? display.resolution
                                                           : wxString("0");
    if (current == r.index) option->Selected(true);
    pendingResolution = current;
  }
}

kit::LResult UIGameSettingWnd::HandleMessage(kit::Msg msg, kit::WParam wParam, kit::LParam lParam) {
  if (msg == kit::WM_CREATE) return OnCreate();
  if (msg == kit::WM_NCHITTEST) return CaptionHitTest(lParam, {"ButtonUI"}, true);
  return PassOn(msg, wParam, lParam);
}

void UIGameSettingWnd::Notify(kit::Notification& n) {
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
  if (name == "OkBtn") {
    display.resolution = pendingResolution;
    display.Save();
    Leave();
  } else if (name == "CancelBtn") {
    Leave();
  }
}

void UIGameSettingWnd::Leave() {
  if (mainWnd->gameSetBtn) mainWnd->gameSetBtn->SetEnabled(true);
  UIBackGroundWnd* background = backgroundWnd;
  Close();
  if (background) background->Close();
}

}  // namespace launcher
