// The three web panels laid over the main window, and the backdrop of the game settings.
#pragma once

#include <wx/string.h>

#include "launcher/windows/skinned_window.h"

namespace launcher {

// A panel whose skin holds a browser control "IE", pointed once at the panel's address.
class WebPanelWnd : public SkinnedWindow {
 public:
  using SkinnedWindow::SkinnedWindow;

  std::uint32_t GetClassStyle() const override { return 0x080B; }
  kit::LResult HandleMessage(kit::Msg msg, kit::WParam wParam, kit::LParam lParam) override;
  void OnFinalMessage() override;
  void Notify(kit::Notification& notification) override;

 protected:
  std::string SkinFile() const override;
  void SetUp() override;  // NavigatePanel, once the windows have been shown
  void NavigatePanel();
  virtual std::string PlainSkin() const = 0;
  // The address for Full and Medium, and for Small.
  virtual wxString Address(bool small) const = 0;
};

class UINewsWnd : public WebPanelWnd {
 public:
  using WebPanelWnd::WebPanelWnd;
  std::string GetWindowClassName() const override { return "UINewsFrame"; }

 protected:
  std::string PlainSkin() const override { return "news.xml"; }
  wxString Address(bool small) const override;
};

class UINews2Wnd : public WebPanelWnd {
 public:
  using WebPanelWnd::WebPanelWnd;
  std::string GetWindowClassName() const override { return "UINews2Frame"; }

 protected:
  std::string PlainSkin() const override { return "news2.xml"; }
  wxString Address(bool small) const override;
};

class UITopWnd : public WebPanelWnd {
 public:
  using WebPanelWnd::WebPanelWnd;
  std::string GetWindowClassName() const override { return "UITopFrame"; }

 protected:
  std::string PlainSkin() const override { return "top.xml"; }
  wxString Address(bool small) const override;
};

// The modal backdrop that opens the game settings window on top of itself.
class UIBackGroundWnd : public SkinnedWindow {
 public:
  using SkinnedWindow::SkinnedWindow;

  std::string GetWindowClassName() const override { return "UIBackGround"; }
  std::uint32_t GetClassStyle() const override { return 0x080B; }
  kit::LResult HandleMessage(kit::Msg msg, kit::WParam wParam, kit::LParam lParam) override;
  void OnFinalMessage() override { delete this; }
  void Notify(kit::Notification& notification) override;

 protected:
  std::string SkinFile() const override { return "backGround.xml"; }

 private:
  void OpenGameSettings();
};

}  // namespace launcher
