#include "launcher/windows/panels.h"

#include "launcher/core/frame_window.h"
#include "launcher/windows/game_settings.h"

namespace launcher {

std::string WebPanelWnd::SkinFile() const {
  return SkinFileFor(PlainSkin(), mainWnd->skinVariant);
}

void WebPanelWnd::SetUp() {
  // Starting the browser engine takes longer than painting every window, so the main window is shown
  // first and the pages load after it. The panel may be gone by then: it is looked up by its id.
  const kit::WindowId id = GetId();
  kit::Post([id] {
    if (auto* panel = dynamic_cast<WebPanelWnd*>(kit::LookupWindow(id))) panel->NavigatePanel();
  });
}

void WebPanelWnd::NavigatePanel() {
  auto* browser = Find<kit::BrowserHost>("IE");
  if (!browser) return;
  // News is read beside the update, which comes first.
  browser->SetBackground(true);
  const wxString address = Address(mainWnd->skinVariant == SkinVariant::Small);
  browser->Navigate(std::string(address.utf8_str()));
}

void WebPanelWnd::OnFinalMessage() {
  Paint().RemovePreMessageFilter(this);
  if (mainWnd) mainWnd->ChildGone(this);
  delete this;
}

kit::LResult WebPanelWnd::HandleMessage(kit::Msg msg, kit::WParam wParam, kit::LParam lParam) {
  kit::LResult result = 0;
  if (msg == kit::WM_MOUSEACTIVATE) {
    result = DefaultHandleMessage(msg, wParam, lParam);
    mainWnd->CloseServerPopup();
    return result;
  }
  if (HandleOverlaidMessage(msg, wParam, lParam, result)) return result;
  return PassOn(msg, wParam, lParam);
}

void WebPanelWnd::Notify(kit::Notification& n) {
  if (n.type == "click") mainWnd->CloseServerPopup();
}

wxString UINewsWnd::Address(bool small) const {
  return small ? mainWnd->addresses.left600Url : mainWnd->addresses.leftUrl;
}
wxString UINews2Wnd::Address(bool small) const {
  return small ? mainWnd->addresses.right600Url : mainWnd->addresses.rightUrl;
}
wxString UITopWnd::Address(bool small) const {
  return small ? mainWnd->addresses.top600Url : mainWnd->addresses.topUrl;
}

kit::LResult UIBackGroundWnd::HandleMessage(kit::Msg msg, kit::WParam wParam, kit::LParam lParam) {
  kit::LResult result = 0;
  if (HandleOverlaidMessage(msg, wParam, lParam, result)) return result;
  return PassOn(msg, wParam, lParam);
}

void UIBackGroundWnd::Notify(kit::Notification& n) {
  if (n.type == "windowinit") OpenGameSettings();
}

void UIBackGroundWnd::OpenGameSettings() {
  if (mainWnd->gameSetBtn) mainWnd->gameSetBtn->SetEnabled(false);
  auto* settings = new UIGameSettingWnd(mainWnd, this);
  settings->Create(this, "", kChildWindowStyle, 0, 0, 0, 0, 0);
  settings->CenterWindow();
  settings->ShowModal();
}

}  // namespace launcher
