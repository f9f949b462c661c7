// The server-list thread: once per run, a fresh ServerList.xml, then the choice is rebuilt on the UI
// thread so that the player's clicks never meet destroyed rows or entries.
#include <wx/log.h>

#include <atomic>

#include "kit/kit.h"
#include "launcher/core/frame_window.h"
#include "launcher/core/shared_state.h"
#include "launcher/serverlist/server_list_download.h"
#include "launcher/windows/update_window.h"

namespace launcher {
namespace {
std::atomic<bool> g_serverListDone{false};
}

void ServerListThreadProc(LauncherFrameWnd* mainWnd) {
  if (!mainWnd || StopRequested()) return;
  kit::Post([mainWnd] { mainWnd->SetEnterGameEnabled(false); });
  if (!mainWnd->serverListGo && g_serverListDone) return;

  // The addresses were loaded before this thread started and do not change afterwards.
  const bool ok = DownLoadServerListFile(mainWnd->instanceDir, mainWnd->addresses.serverListUrl1,
                                         mainWnd->addresses.serverListUrl2, mainWnd->LogEnabled());
  if (StopRequested()) return;
  if (ok) {
    wxLogMessage("DownLoadServerListFile success!");
    kit::Post([mainWnd] {
      mainWnd->serverListFile = "ServerList.xml";
      if (mainWnd->updateWnd && !mainWnd->updateWnd->RefreshServerChoice() && mainWnd->LogEnabled())
        TARN_LOG_ERROR(" Connect to the server list of errors!");
    });
  } else {
    wxLogError("DownLoadServerListFile faiure!");
    kit::Post([mainWnd] {
      const bool none = !mainWnd->updateWnd || mainWnd->updateWnd->areas.empty();
      if (none && mainWnd->LogEnabled()) TARN_LOG_ERROR(" Connect to the server list of errors!");
    });
  }
  mainWnd->serverListGo = false;
  g_serverListDone = true;
}

}  // namespace launcher
