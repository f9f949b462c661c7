/*
 * Drives the update strip. SetUp binds the skin's controls; any of them may be missing, so each
 * use checks for null. Window messages and clicks decide whether the server popup stays open, and
 * the engine's reports land in the status line, the bar and the marker. The last report of each
 * kind is kept in activity_, download_, awaySeconds_ and repair_, and ShowStatus writes whichever
 * one is current, so a language change can write it again. The strip owns the server areas. The
 * popup's rows hold raw pointers to their entries, so rows are removed before the areas change,
 * and the chosen server goes into the shared selection and the launcher settings.
 */
#include "launcher/windows/update_window.h"

#include "launcher/core/config.h"
#include "launcher/core/frame_window.h"
#include "launcher/core/run_log.h"
#include "launcher/core/shared_state.h"
#include "launcher/core/text.h"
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
  // Messages that the shared overlay code handles end here with its result; only the rest reach
  // the switch below.
  if (HandleOverlaidMessage(msg, wParam, lParam, common)) return common;
  switch (msg) {
    case kit::WM_MOUSEACTIVATE: {
      kit::Control* under = Paint().FindControl(ScreenToClient(kit::GetCursorPos()));
      // The popup drops over the strip's upper part: a click that leaves it open leaves it on top too.
      if (KeepsPopupOpen(under) && serverBtn && serverBtn->IsSelected()) return kit::MA_NOACTIVATE;
      const kit::LResult result = DefaultHandleMessage(msg, wParam, lParam);
      // Default handling runs first; the popup closes afterwards unless the click is on the server
      // button or a tab, whose own click handling decides.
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
    // Before the first progress report the marker follows whatever the bar holds; a bar with a
    // maximum of 0 is skipped, which also avoids dividing by zero.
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
      // The popup is shown when the button reads as not selected in this notification and hidden
      // when it reads as selected, then placed against the strip.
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
  // The status line follows each step only while downloading or installing.
  if (activity_ == UpdateView::Activity::kDownloading || activity_ == UpdateView::Activity::kInstalling)
    ShowStatus();
}

void UIUpdateWnd::ShowActivity(UpdateView::Activity activity) {
  repair_.reset();
  // Every installing report counts one more file, even when the activity does not change, so
  // filesInstalled_ is the number of the file now being installed.
  if (activity == UpdateView::Activity::kInstalling) ++filesInstalled_;
  const bool changed = activity != activity_;
  activity_ = activity;
  // An installation starts from nothing, on the bar as in the text.
  if (changed && activity == UpdateView::Activity::kInstalling) {
    // SetUpdateProgress resets percent_ and, with activity_ already kInstalling, rewrites the
    // status itself, so the ShowStatus below is skipped.
    SetUpdateProgress(0);
    return;
  }
  // Any other change of activity starts its percentage from 0 without touching the bar.
  if (changed) percent_ = 0;
  // Up to date, after a check or a whole update: the bar is full and its text says so.
  if (activity == UpdateView::Activity::kUpToDate) ShowCheckCompleted();
  ShowStatus();
}

void UIUpdateWnd::ShowDownload(const DownloadProgress& progress) {
  // repair_ and awaySeconds_ are left as they are: ShowStatus ignores repair_ while an activity is
  // set and clears awaySeconds_ itself.
  download_ = progress;
  activity_ = UpdateView::Activity::kDownloading;
  ShowStatus();
}

void UIUpdateWnd::ShowRepair(const RepairProgress& progress) {
  // A repair replaces any activity and server wait, so ShowStatus takes its branch without an
  // activity.
  activity_.reset();
  awaySeconds_.reset();
  repair_ = progress;
  // The bar moves only when RepairPercent gives a value; otherwise it keeps its place.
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
  // ShowRepair and ShowServerAway each clear the other's report, so at most one of the two lines
  // below writes.
  if (!activity_) {
    if (awaySeconds_) SetStatusText(ServerAwayText(*awaySeconds_), kAway);
    if (repair_) SetStatusText(RepairStatusText(*repair_), kRepair + static_cast<int>(repair_->stage));
    return;
  }
  // An activity ends the server wait: a later report without an activity does not bring the old
  // countdown back.
  awaySeconds_.reset();
  if (*activity_ == UpdateView::Activity::kDownloading && download_) {
    // A narrow strip leaves out the speed, then the version, rather than cut the line off.
    std::string text;
    // If even the shortest text does not fit, it is used anyway, since text keeps the last one
    // made.
    for (StatusDetail detail :
         {StatusDetail::kFull, StatusDetail::kNoSpeed, StatusDetail::kNoSpeedNoVersion}) {
      text = DownloadStatusText(*download_, detail);
      if (kit::TextFits(*statusTxt, text)) break;
    }
    // A download waiting for the server is logged as its own kind, so a switch between waiting and
    // moving is logged at once.
    SetStatusText(text, download_->waiting ? kWaitingForServer : static_cast<int>(*activity_));
    return;
  }
  // Installing reports have already counted the current file; for any other activity the file is
  // the one after those installed. With 2 installed, an installation shows file 2 and a download
  // file 3.
  const int file = *activity_ == UpdateView::Activity::kInstalling ? filesInstalled_ : filesInstalled_ + 1;
  SetStatusText(UpdateStatusText(*activity_, file, percent_), static_cast<int>(*activity_));
}

void UIUpdateWnd::SetStatusText(const std::string& text, int kind) {
  if (!statusTxt) return;
  // Unchanged text is neither set again nor logged.
  if (statusTxt->GetText() == text) return;
  statusTxt->SetText(text);
  const std::uint32_t now = platform::TickCount();
  // The unsigned subtraction stays right across the 32-bit wrap of the tick count: with
  // loggedTick_ at 4294967000 and now at 200, the gap is 496 ms.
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
  // The marker sits 5 pixels left of the fill's end: a bar at x 20 and 400 wide gives 215 at the
  // half.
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
    // Read under the version lock; lVersion is shown when neither compares greater, and the text
    // is set after the lock is released.
    shown = CompareVersions(versions.version, versions.lVersion) > 0 ? versions.version : versions.lVersion;
  }
  SetVersionText(std::string(shown.utf8_str()));
}

// ---- The player's server choice: reading the list, the popup's rows, and finding the remembered
// server again.

namespace {

// The choice is remembered in tarn.ini at once.
void SaveChoice(const SelectedServer& s) {
  LauncherSettings& settings = LauncherSettings::Instance();
  // Only the four fields that identify the server are stored; its name is not.
  settings.serverAddr = FromUtf8(s.address);
  settings.serverSid = FromUtf8(s.sid);
  settings.serverPort = FromUtf8(s.port);
  settings.chargeUrl = FromUtf8(s.chargeIp);
  settings.Save();
}

void Copy(const ServerEntry& server, SelectedServer& s) {
  // The name stays out of the selection; SelectServer puts it on the button instead.
  s.address = server.address;
  s.port = server.port;
  s.chargeIp = server.chargeIp;
  s.sid = server.sid;
}

bool IsChoice(const ServerEntry& server, const SelectedServer& s) {
  // A row is the choice only when all four fields match.
  return server.address == s.address && server.port == s.port && server.chargeIp == s.chargeIp &&
         server.sid == s.sid;
}

}  // namespace

bool UIUpdateWnd::LoadServerList() {
  ServerAreas fresh;
  switch (ReadServerList(mainWnd->instanceDir, mainWnd->serverListFile, fresh, mainWnd->LogEnabled())) {
    // A failed read keeps the current areas and rows; kOtherRoot keeps them as well but counts as
    // success.
    case ServerListRead::kFailed:
      return false;
    case ServerListRead::kOtherRoot:
      return true;
    case ServerListRead::kLoaded:
      break;
  }
  // The rows point at the entries about to be destroyed.
  UIServerListWnd* popup = mainWnd->serverListWnd;
  if (popup && popup->list) popup->list->RemoveAll();
  areas = std::move(fresh);
  return true;
}

void UIUpdateWnd::SelectServer(const ServerEntry& server) {
  if (serverBtn) serverBtn->SetText(server.name);
  Copy(server, TheSelectedServer());
}

bool UIUpdateWnd::RefreshServerChoice() {
  ShowInstalledVersion();

  if (!LoadServerList()) return false;
  // Forgetting the shown area makes ShowAreaInPopup(0) rebuild the rows from the new areas instead
  // of only marking the old ones.
  shownArea = -1;
  UIServerListWnd* popup = mainWnd->serverListWnd;
  if (popup && popup->list) {
    // While the popup has a list, a missing or empty area 0 ends the refresh with false before any
    // choice is looked up.
    if (!ShowAreaInPopup(0)) return false;
    popup->PlaceServerPopup();
  }

  // Areas 0, 1 and 2 are searched; a list with fewer areas simply has fewer to search.
  const std::size_t searched = std::min<std::size_t>(areas.size(), 3);
  const LauncherSettings& settings = LauncherSettings::Instance();
  SelectedServer& selected = TheSelectedServer();
  const std::string sid(settings.serverSid.utf8_str());
  const std::string addr(settings.serverAddr.utf8_str());
  const std::string port(settings.serverPort.utf8_str());
  // A saved sid decides alone; address and port are compared only when no sid is saved.
  if (!sid.empty() || !addr.empty()) {
    // Cleared first, so a saved server that is no longer listed leaves the choice incomplete
    // rather than keeping the previous one.
    selected.Clear();
    for (std::size_t a = 0; a < searched; ++a) {
      for (const auto& server : areas[a]->servers) {
        const bool match =
            !sid.empty() ? server->sid == sid : (server->address == addr && server->port == port);
        if (match) {
          SelectServer(*server);  // a later area's match replaces an earlier one
          break;
        }
      }
    }
  } else if (!areas.empty()) {
    for (const auto& server : areas[0]->servers) {
      if (!server->name.empty()) {
        SelectServer(*server);
        break;
      }
    }
  }

  // An incomplete choice blanks the button and disables entering the game; a complete one is
  // written back to the settings at once.
  if (!selected.Complete()) {
    if (serverBtn) serverBtn->SetText("");
    mainWnd->SetEnterGameEnabled(false);
  } else {
    SaveChoice(selected);
  }
  // The rows were made before the choice was found again.
  MarkChosenServer();
  return true;
}

bool UIUpdateWnd::ShowAreaInPopup(int index) {
  // The same area keeps its rows and only has its mark refreshed.
  if (index == shownArea) {
    MarkChosenServer();
    return true;
  }
  // shownArea is set, and the rows are removed, before the checks below, so a bad or empty area
  // leaves an empty popup that is remembered as shown.
  shownArea = index;
  UIServerListWnd* popup = mainWnd->serverListWnd;
  if (!popup) return false;
  if (popup->list) popup->list->RemoveAll();
  if (index < 0 || static_cast<std::size_t>(index) >= areas.size()) return false;
  const ServerArea& area = *areas[static_cast<std::size_t>(index)];
  if (area.servers.empty()) return false;
  for (const auto& server : area.servers) {
    auto row = std::make_unique<kit::ListRow>();
    if (!popup->list) return false;
    kit::ListRow* raw = row.get();
    // A row the list refuses is dropped; the rest still come.
    if (!popup->list->Add(std::move(row))) continue;
    raw->SetText(server->name);
    // The row keeps a raw pointer to its entry in areas, which is why LoadServerList removes the
    // rows before replacing the areas.
    raw->SetUserData(server.get());
    raw->Events() += &UIUpdateWnd::OnServerRowEvent;
  }
  MarkChosenServer();
  return true;
}

void UIUpdateWnd::MarkChosenServer() {
  UIServerListWnd* popup = mainWnd->serverListWnd;
  kit::List* list = popup ? popup->list : nullptr;
  if (!list) return;
  const SelectedServer& selected = TheSelectedServer();
  int chosen = -1;
  // An empty choice is no server's, not even one whose texts are all empty.
  if (!selected.address.empty() || !selected.port.empty() || !selected.chargeIp.empty() ||
      !selected.sid.empty()) {
    // The first matching row wins; chosen stays -1 when none matches, and SelectItem(-1) then
    // marks none.
    for (int i = 0; i < list->GetCount() && chosen < 0; ++i) {
      const auto* server = static_cast<const ServerEntry*>(list->GetItemAt(i)->GetUserData());
      if (server && IsChoice(*server, selected)) chosen = i;
    }
  }
  list->SelectItem(chosen);
}

int UIUpdateWnd::AreaOfTab(const kit::Control* control) {
  if (!control) return -1;
  static const char* const kTabs[] = {"FirstServer", "DServer", "WServer"};
  for (int area = 0; area < 3; ++area) {
    if (control->GetName() == kTabs[area]) return area;
  }
  return -1;
}

bool UIUpdateWnd::KeepsPopupOpen(const kit::Control* control) const {
  // A null control never keeps the popup open, even while serverBtn is null.
  return (control && control == serverBtn) || AreaOfTab(control) >= 0;
}

bool UIUpdateWnd::OnServerRowEvent(const kit::ControlEvent& event) {
  // Only a button press on a row that carries an entry selects a server; every event returns true
  // either way.
  if (event.type != kit::kEventButtonDown || !event.sender || !event.sender->GetUserData()) return true;
  const auto* server = static_cast<const ServerEntry*>(event.sender->GetUserData());
  SelectedServer& selected = TheSelectedServer();
  // Copied and saved at once; entering the game is enabled through MainWindow(), since a static
  // handler has no mainWnd.
  Copy(*server, selected);
  SaveChoice(selected);
  if (LauncherFrameWnd* main = MainWindow()) main->SetEnterGameEnabled(true);
  return true;
}

}  // namespace launcher
