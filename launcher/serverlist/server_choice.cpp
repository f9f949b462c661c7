// The player's server choice in the update window: reading the list, the popup's rows, and finding
// the remembered server again.
#include <wx/log.h>

#include "launcher/core/config.h"
#include "launcher/core/frame_window.h"
#include "launcher/core/shared_state.h"
#include "launcher/core/text.h"
#include "launcher/serverlist/server_popup.h"
#include "launcher/windows/update_window.h"

namespace launcher {
namespace {

// The choice is remembered in tarn.ini at once.
void SaveChoice(const SelectedServer& s) {
  // Only address, sid, port and chargeIp reach tarn.ini; the name is not stored, so the button's
  // text returns only when RefreshServerChoice finds the server again.
  LauncherSettings& settings = LauncherSettings::Instance();
  settings.serverAddr = FromUtf8(s.address);
  settings.serverSid = FromUtf8(s.sid);
  settings.serverPort = FromUtf8(s.port);
  settings.chargeUrl = FromUtf8(s.chargeIp);
  settings.Save();
}

// The name is left out here because SelectedServer holds just the four texts that IsChoice
// compares; SelectServer sets the button's text on its own.
void Copy(const ServerEntry& server, SelectedServer& s) {
  s.address = server.address;
  s.port = server.port;
  s.chargeIp = server.chargeIp;
  s.sid = server.sid;
}

bool IsChoice(const ServerEntry& server, const SelectedServer& s) {
  return server.address == s.address && server.port == s.port && server.chargeIp == s.chargeIp &&
         server.sid == s.sid;
}

}  // namespace

bool UIUpdateWnd::LoadServerList() {
  ServerAreas fresh;
  // On kOtherRoot neither areas nor the popup's rows are touched, so the previous list stays in
  // use and the call still counts as a success.
  switch (ReadServerList(mainWnd->instanceDir, mainWnd->serverListFile, fresh, mainWnd->LogEnabled())) {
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
  // Resetting this makes ShowAreaInPopup(0) rebuild the rows from the new areas instead of taking
  // its early return for an area already shown.
  shownArea = -1;
  UIServerListWnd* popup = mainWnd->serverListWnd;
  if (popup && popup->list) {
    // When area 0 is missing or has no servers, the refresh fails here, before the remembered
    // server is looked for.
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
  // A remembered sid decides alone, and address and port are compared only when it is empty.
  // Clearing first means no match leaves an empty choice, which then blanks the button below.
  if (!sid.empty() || !addr.empty()) {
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
    // With nothing remembered, the first named server of area 0 is taken: rows named "" and "East"
    // pick "East".
    for (const auto& server : areas[0]->servers) {
      if (!server->name.empty()) {
        SelectServer(*server);
        break;
      }
    }
  }

  // An incomplete choice disables entering the game and is not saved, so tarn.ini keeps its
  // earlier values.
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
  // For the area already shown, the rows are kept and only the highlight is refreshed.
  if (index == shownArea) {
    MarkChosenServer();
    return true;
  }
  // This is set before the checks below, so a second request for the same index takes the early
  // return above, whatever the first request returned.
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
    // A row the list refuses is skipped. The raw pointer is taken before the move because row is
    // empty afterwards.
    if (!popup->list->Add(std::move(row))) continue;
    raw->SetText(server->name);
    // The user data points into areas, so these rows are valid only until LoadServerList clears
    // them before replacing the areas.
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
    // The first matching row wins; chosen stays -1 when no row matches, and that value goes to
    // SelectItem as it is.
    for (int i = 0; i < list->GetCount() && chosen < 0; ++i) {
      const auto* server = static_cast<const ServerEntry*>(list->GetItemAt(i)->GetUserData());
      if (server && IsChoice(*server, selected)) chosen = i;
    }
  }
  list->SelectItem(chosen);
}

int UIUpdateWnd::AreaOfTab(const kit::Control* control) {
  if (!control) return -1;
  // The tab names map, in this order, to areas 0, 1 and 2; any other control gives -1.
  static const char* const kTabs[] = {"FirstServer", "DServer", "WServer"};
  for (int area = 0; area < 3; ++area) {
    if (control->GetName() == kTabs[area]) return area;
  }
  return -1;
}

bool UIUpdateWnd::KeepsPopupOpen(const kit::Control* control) const {
  return (control && control == serverBtn) || AreaOfTab(control) >= 0;
}

bool UIUpdateWnd::OnServerRowEvent(const kit::ControlEvent& event) {
  // Only a button-down on a row that carries a server changes the choice; every event returns
  // true.
  if (event.type != kit::kEventButtonDown || !event.sender || !event.sender->GetUserData()) return true;
  const auto* server = static_cast<const ServerEntry*>(event.sender->GetUserData());
  SelectedServer& selected = TheSelectedServer();
  Copy(*server, selected);
  SaveChoice(selected);
  // No Complete check is made here: any clicked row enables entering the game.
  if (LauncherFrameWnd* main = MainWindow()) main->SetEnterGameEnabled(true);
  return true;
}

}  // namespace launcher
