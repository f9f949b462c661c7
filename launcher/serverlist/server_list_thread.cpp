/*
 * Fetches the server list once on a worker thread: the view hears ServerListStarts, then
 * ServerListEnds with the download's result, which is also logged either way.
 */
#include "launcher/serverlist/server_list_thread.h"

#include <wx/log.h>

#include "launcher/core/shared_state.h"
#include "launcher/serverlist/server_list_download.h"

namespace launcher {

void RunServerListThread(const ServerListJob& job, ServerListView& view) {
  if (StopRequested()) return;
  view.ServerListStarts();
  const bool ok = DownLoadServerListFile(job.folder, job.url1, job.url2, job.logEnabled);
  // A stop requested during the download returns before the view hears ServerListEnds.
  if (StopRequested()) return;
  if (ok) {
    wxLogMessage("DownLoadServerListFile success!");
  } else {
    wxLogError("DownLoadServerListFile faiure!");
  }
  view.ServerListEnds(ok);
}

}  // namespace launcher
