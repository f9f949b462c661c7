/*
 * Skinned popup listing servers. SetUp finds the list and takes the popup's bottom edge from the
 * main window's update offset. PlaceServerPopup sizes and moves the popup from the row count. A
 * clicked item's text goes onto the update window's server button, and then the popup hides.
 */
#include "launcher/serverlist/server_popup.h"

#include <algorithm>

#include "launcher/core/frame_window.h"
#include "launcher/windows/update_window.h"

namespace launcher {

void UIServerListWnd::SetUp() {
  list = Find<kit::List>("domainlist");
  popupBottomY = mainWnd->offsets.updateOffset.y;
  opensUpward = true;
}

void UIServerListWnd::OnFinalMessage() {
  Paint().RemovePreMessageFilter(this);
  if (mainWnd) mainWnd->ChildGone(this);
  // ChildGone tells the main window before the object deletes itself, so nothing may touch it
  // after this message.
  delete this;
}

kit::LResult UIServerListWnd::HandleMessage(kit::Msg msg, kit::WParam wParam, kit::LParam lParam) {
  kit::LResult result = 0;
  if (HandleOverlaidMessage(msg, wParam, lParam, result)) return result;
  return PassOn(msg, wParam, lParam);
}

void UIServerListWnd::Notify(kit::Notification& n) {
  if (n.type != "itemclick") return;
  UIUpdateWnd* update = mainWnd->updateWnd;
  if (update && update->serverBtn && n.sender) {
    update->serverBtn->SetText(n.sender->GetText());
    update->serverBtn->Selected(!update->serverBtn->IsSelected());
  }
  ShowWindow(false, true);
}

void UIServerListWnd::PlaceServerPopup() {
  const int rows = list ? list->GetCount() : 0;
  const int n = std::min(rows, kMaxRows);
  const int pad = rows >= 1 ? 4 : 0;
  // Upward, three rows give n = 3 and pad = 4, so y = popupBottomY - 81 - 4 + 46 = popupBottomY -
  // 39; a sixth row still counts as five.
  const int y = opensUpward ? popupBottomY - kRowHeight * n - pad + 46 : popupBottomY + 24;
  mainWnd->offsets.serverPopupOffset.y = y;
  const kit::Rect main = mainWnd->GetWindowRect();
  SetWindowPos(main.left + mainWnd->offsets.serverPopupOffset.x, main.top + y, 0, 0,
               kit::SWP_NOSIZE | kit::SWP_NOZORDER | kit::SWP_NOACTIVATE | kit::SWP_FRAMECHANGED);
  // Height follows the same rows and pad as y, keeping the lower edge fixed as rows change.
  ResizeClient(GetWindowRect().Width(), kRowHeight * n + pad);
}

void UIServerListWnd::KeepOnTop() {
  if (IsVisible()) SetWindowPos(0, 0, 0, 0, kit::SWP_NOMOVE | kit::SWP_NOSIZE | kit::SWP_NOACTIVATE);
}

}  // namespace launcher
