#include "launcher/windows/strip_notice.h"

#include "launcher/core/frame_window.h"
#include "launcher/core/texts.h"
#include "launcher/windows/update_window.h"

namespace launcher {

std::string AccountRegisteredText(const std::string& account) {
  // The account name is the player's own text: put in beside the wording, never read as a format.
  const std::string wording = Text(TextId::kAccountRegistered);
  const std::size_t at = wording.find("%s");
  return wording.substr(0, at) + account + wording.substr(at + 2);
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
