// The game settings window: the game client's resolution and full-screen choice (resolution.ini), the
// launcher's language and download limit (tarn.ini), and two helps for support: the log folder and a
// summary for the clipboard.
#pragma once

#include <wx/string.h>

#include "launcher/core/texts.h"
#include "launcher/windows/skinned_window.h"

namespace launcher {

class UIBackGroundWnd;

class UIGameSettingWnd : public SkinnedWindow {
 public:
  UIGameSettingWnd(LauncherFrameWnd* main, UIBackGroundWnd* background)
      : SkinnedWindow(main), backgroundWnd(background) {}

  std::string GetWindowClassName() const override { return "UIGameSettingFrame"; }
  std::uint32_t GetClassStyle() const override { return 0x080B; }
  kit::LResult HandleMessage(kit::Msg msg, kit::WParam wParam, kit::LParam lParam) override;
  void OnFinalMessage() override { delete this; }
  void Notify(kit::Notification& notification) override;

  UIBackGroundWnd* backgroundWnd;
  wxString pendingResolution;
  // Chosen in the window, stored in tarn.ini by OkBtn.
  Language pendingLanguage = Language::kChinese;
  unsigned pendingDownloadLimit = 0;

 protected:
  std::string SkinFile() const override { return "setting.xml"; }
  void SetUp() override;

 private:
  void Leave();
  void Save();
};

}  // namespace launcher
