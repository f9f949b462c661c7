// The server-list thread: once per run, a fresh ServerList.xml; what it shows goes through a small view
// that posts to the UI thread, so that the player's clicks never meet destroyed rows or entries.
#pragma once

#include <wx/string.h>

namespace launcher {

// What the thread needs, copied before it starts: it reads nothing of the window.
struct ServerListJob {
  wxString folder;  // the instance folder, ending with the separator
  wxString url1;
  wxString url2;
  bool logEnabled = false;
};

class ServerListView {
 public:
  virtual ~ServerListView() = default;
  // The list is being fetched: the game cannot be entered meanwhile.
  virtual void ServerListStarts() = 0;
  // fresh: a new ServerList.xml is in the folder; otherwise the kept one (if any) stays.
  virtual void ServerListEnds(bool fresh) = 0;
};

void RunServerListThread(const ServerListJob& job, ServerListView& view);

}  // namespace launcher
