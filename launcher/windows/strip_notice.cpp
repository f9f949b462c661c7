#include "launcher/windows/strip_notice.h"

#include "launcher/core/frame_window.h"
#include "launcher/windows/update_window.h"

namespace launcher {

std::string AccountRegisteredText(const std::string& account) {
  return "账号 " + account + " 注册成功";
}

void UIUpdateWnd::ShowNotice(const std::string& text) {
  if (!noticeTxt) {
    // A skin without a place for notes: the status line carries it until the update writes again.
    if (statusTxt) statusTxt->SetText(text);
    return;
  }
  noticeTxt->SetText(text);
  noticeTxt->SetVisible(true);
  if (statusTxt) statusTxt->SetVisible(false);
  mainWnd->SetTimer(kStripNoticeTimerId, kStripNoticeMs);
}

void UIUpdateWnd::EndNotice() {
  if (noticeTxt) noticeTxt->SetVisible(false);
  if (statusTxt) statusTxt->SetVisible(true);
}

}  // namespace launcher
