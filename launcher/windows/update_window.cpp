#include "launcher/windows/update_window.h"

#include "launcher/core/config.h"
#include "launcher/core/frame_window.h"
#include "launcher/core/run_log.h"
#include "launcher/serverlist/server_popup.h"
#include "launcher/windows/update_status.h"
#include "platform/platform.h"

namespace launcher {

std::string UIUpdateWnd::SkinFile() const {
  return SkinFileFor("server.xml", mainWnd->skinVariant);
}

void UIUpdateWnd::SetUp() {
  curVersionTxt = Paint().FindControl("CurVersionTxt");
  progressTxt = Paint().FindControl("ProgressTxt");
  progressCtrl = Find<kit::Progress>("ProgressCtrl");
  serverBtn = Find<kit::Option>("ServerBtn");
  progressImg = Paint().FindControl("ProgressImg");
  statusTxt = Paint().FindControl("UpdateStatusTxt");
  noticeTxt = Paint().FindControl("NoticeTxt");
  // The installed version is known before any server list is: shown from the first paint on.
  ShowInstalledVersion();
  // The strip's option reads as "windowed", like the settings window's: it starts from the setting.
  if (auto* fullScreen = Find<kit::Option>("FullScreenOption"))
    fullScreen->Selected(!DisplaySettings::Instance().fullScreen);
}

void UIUpdateWnd::OnFinalMessage() {
  if (mainWnd) mainWnd->ChildGone(this);
  delete this;
}

kit::LResult UIUpdateWnd::HandleMessage(kit::Msg msg, kit::WParam wParam, kit::LParam lParam) {
  kit::LResult common = 0;
  if (HandleOverlaidMessage(msg, wParam, lParam, common)) return common;
  switch (msg) {
    case kit::WM_MOUSEACTIVATE: {
      kit::Control* under = Paint().FindControl(ScreenToClient(kit::GetCursorPos()));
      // The popup drops over the strip's upper part: a click that leaves it open leaves it on top too.
      if (KeepsPopupOpen(under) && serverBtn && serverBtn->IsSelected()) return kit::MA_NOACTIVATE;
      const kit::LResult result = DefaultHandleMessage(msg, wParam, lParam);
      if (!KeepsPopupOpen(under)) mainWnd->CloseServerPopup();
      return result;
    }
    case kit::WM_GETMINMAXINFO:
      FitMaximizedToWorkArea(lParam);
      break;
    case kit::WM_SYSCOMMAND:
      if (wParam == kit::SC_CLOSE) {
        kit::PostQuitMessage(0);
        return 0;
      }
      return SyncMaxRestoreButtons(wParam, lParam);
    case kit::WM_DESTROY:
      kit::PostQuitMessage(0);
      break;
    default:
      break;
  }
  return PassOn(msg, wParam, lParam);
}

void UIUpdateWnd::Notify(kit::Notification& n) {
  if (n.type == "windowinit") {
    if (progressCtrl && progressCtrl->GetMaxValue() > 0)
      PlaceProgressMarker(static_cast<float>(progressCtrl->GetValue()) /
                          static_cast<float>(progressCtrl->GetMaxValue()));
    return;
  }
  if (n.type != "click" || !n.sender) return;
  if (!KeepsPopupOpen(n.sender)) mainWnd->CloseServerPopup();
  const std::string& name = n.sender->GetName();
  if (name == "FullScreenOption") {
    DisplaySettings::Instance().fullScreen = !DisplaySettings::Instance().fullScreen;
    return;
  }
  UIServerListWnd* popup = mainWnd->serverListWnd;
  if (n.sender == serverBtn) {
    if (popup) {
      popup->ShowWindow(!serverBtn->IsSelected(), true);
      popup->PlaceServerPopup();
    }
    return;
  }
  const int tab = AreaOfTab(n.sender);
  if (tab >= 0 && popup && popup->list) {
    ShowAreaInPopup(tab);
    popup->PlaceServerPopup();
    popup->KeepOnTop();
  }
}

void UIUpdateWnd::SetUpdateProgress(float percent) {
  if (progressTxt) progressTxt->SetText(std::to_string(static_cast<int>(percent)) + "%");
  if (progressCtrl)
    progressCtrl->SetValue(static_cast<int>(static_cast<float>(progressCtrl->GetMaxValue()) * percent / 100));
  PlaceProgressMarker(percent / 100);
  percent_ = static_cast<int>(percent);
  if (activity_ == UpdateView::Activity::kDownloading || activity_ == UpdateView::Activity::kInstalling)
    ShowStatus();
}

void UIUpdateWnd::ShowActivity(UpdateView::Activity activity) {
  repair_.reset();
  if (activity == UpdateView::Activity::kInstalling) ++filesInstalled_;
  const bool changed = activity != activity_;
  activity_ = activity;
  // An installation starts from nothing, on the bar as in the text.
  if (changed && activity == UpdateView::Activity::kInstalling) {
    SetUpdateProgress(0);
    return;
  }
  if (changed) percent_ = 0;
  // Up to date, after a check or a whole update: the bar is full and its text says so.
  if (activity == UpdateView::Activity::kUpToDate) ShowCheckCompleted();
  ShowStatus();
}

void UIUpdateWnd::ShowDownload(const DownloadProgress& progress) {
  download_ = progress;
  activity_ = UpdateView::Activity::kDownloading;
  ShowStatus();
}

void UIUpdateWnd::ShowRepair(const RepairProgress& progress) {
  activity_.reset();
  awaySeconds_.reset();
  repair_ = progress;
  if (const std::optional<float> percent = RepairPercent(progress)) SetUpdateProgress(*percent);
  ShowStatus();
}

void UIUpdateWnd::ShowServerAway(unsigned secondsToNextTry) {
  activity_.reset();
  repair_.reset();
  awaySeconds_ = secondsToNextTry;
  ShowStatus();
}

void UIUpdateWnd::ShowStatus() {
  // Kinds of status for run.log beyond the activities.
  constexpr int kAway = 100, kWaitingForServer = 101, kRepair = 110;
  if (!statusTxt) return;
  if (!activity_) {
    if (awaySeconds_) SetStatusText(ServerAwayText(*awaySeconds_), kAway);
    if (repair_) SetStatusText(RepairStatusText(*repair_), kRepair + static_cast<int>(repair_->stage));
    return;
  }
  awaySeconds_.reset();
  if (*activity_ == UpdateView::Activity::kDownloading && download_) {
    // A narrow strip leaves out the speed, then the version, rather than cut the line off.
    std::string text;
    for (StatusDetail detail :
         {StatusDetail::kFull, StatusDetail::kNoSpeed, StatusDetail::kNoSpeedNoVersion}) {
      text = DownloadStatusText(*download_, detail);
      if (kit::TextFits(*statusTxt, text)) break;
    }
    SetStatusText(text, download_->waiting ? kWaitingForServer : static_cast<int>(*activity_));
    return;
  }
  const int file = *activity_ == UpdateView::Activity::kInstalling ? filesInstalled_ : filesInstalled_ + 1;
  SetStatusText(UpdateStatusText(*activity_, file, percent_), static_cast<int>(*activity_));
}

void UIUpdateWnd::SetStatusText(const std::string& text, int kind) {
  if (!statusTxt) return;
  if (statusTxt->GetText() == text) return;
  statusTxt->SetText(text);
  const std::uint32_t now = platform::TickCount();
  if (kind == loggedKind_ && now - loggedTick_ < kStatusLogMs) return;
  loggedKind_ = kind;
  loggedTick_ = now;
  if (mainWnd && mainWnd->LogEnabled()) TARN_LOG_MESSAGE(" strip: %s", wxString::FromUTF8(text));
}

void UIUpdateWnd::LocaliseLayout(std::optional<Language> shownIn) {
  SkinnedWindow::LocaliseLayout(shownIn);
  // The status line is the window's own text: written again from what the engine last reported.
  ShowStatus();
}

void UIUpdateWnd::PlaceProgressMarker(float fraction) {
  if (!progressImg || !progressCtrl) return;
  const kit::Point bar = progressCtrl->GetFixedXY();
  const int left = static_cast<int>(static_cast<float>(bar.x) +
                                    static_cast<float>(progressCtrl->GetFixedWidth()) * fraction - 5);
  const int top = progressImg->GetFixedXY().y;
  progressImg->SetPos({left, top, left + progressImg->GetFixedWidth(), top + progressImg->GetFixedHeight()});
}

void UIUpdateWnd::ShowCheckCompleted() {
  if (progressCtrl) progressCtrl->SetValue(100);
  // The text says what the bar shows.
  if (progressTxt) progressTxt->SetText("100%");
  PlaceProgressMarker(1.0f);
}

void UIUpdateWnd::SetVersionText(const std::string& text) {
  if (curVersionTxt) curVersionTxt->SetText(text);
}

void UIUpdateWnd::ShowInstalledVersion() {
  wxString shown;
  {
    std::lock_guard<std::mutex> lock(VersionInfo::Lock());
    const VersionInfo& versions = VersionInfo::Instance();
    shown = CompareVersions(versions.version, versions.lVersion) > 0 ? versions.version : versions.lVersion;
  }
  SetVersionText(std::string(shown.utf8_str()));
}

}  // namespace launcher
