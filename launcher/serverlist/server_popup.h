// The server popup: a list of the shown area's servers that drops up above ServerBtn.
#pragma once

#include "launcher/windows/skinned_window.h"

namespace launcher {

class UIServerListWnd : public SkinnedWindow {
 public:
  using SkinnedWindow::SkinnedWindow;

  static constexpr int kRowHeight = 27;
  static constexpr int kMaxRows = 5;

  std::string GetWindowClassName() const override { return "UIServerListFrame"; }
  std::uint32_t GetClassStyle() const override { return 0x080B; }
  kit::LResult HandleMessage(kit::Msg msg, kit::WParam wParam, kit::LParam lParam) override;
  void OnFinalMessage() override;
  void Notify(kit::Notification& notification) override;

  // Places the popup so that its lower edge stays just above ServerBtn, at most five rows high.
  void PlaceServerPopup();
  // An open popup goes back above the strip it overlaps (a window manager raises a clicked window).
  void KeepOnTop();

  kit::List* list = nullptr;  // "domainlist"
  int popupBottomY = 0;
  bool opensUpward = false;

 protected:
  std::string SkinFile() const override { return "serverList.xml"; }
  void SetUp() override;
};

}  // namespace launcher
