#include "launcher/serverlist/server_list_download.h"

#include <curl/curl.h>

#include <cstdio>

#include "common/download/download.h"
#include "launcher/core/shared_state.h"
#include "launcher/update/install_tree.h"
#include "platform/platform.h"

namespace launcher {

bool DownLoadServerListFile(const wxString& folder, const wxString& url1, const wxString& url2,
                            bool logEnabled) {
  const wxString target = folder + "ServerList.xml";
  const wxString temp = folder + "ServerListTemp.xml";
  const std::string tempPath(temp.utf8_str());

  bool fetched = false;
  if (CURL* handle = curl_easy_init()) {
    for (int pass = 0; pass < 10 && !fetched && !StopRequested(); ++pass) {
      fetched = DownloadToFile(handle, url1, temp, 1, nullptr) == 1;
      if (!fetched && !url2.empty()) fetched = DownloadToFile(handle, url2, temp, 1, nullptr) == 1;
    }
    curl_easy_cleanup(handle);
  }

  const std::uint32_t size = FileSizeOf(temp, logEnabled);
  if (fetched && platform::FileExists(tempPath) && size > 3) {
    // Replace in one step, so the kept list is never half written; a failed replacement keeps the old
    // list and says so instead of reporting success.
    const std::string targetPath(target.utf8_str());
    if (std::rename(tempPath.c_str(), targetPath.c_str()) == 0) return true;
    const bool copied = platform::CopyFile(tempPath, targetPath);
    platform::RemoveFile(tempPath);
    return copied;
  }
  if (platform::PathExists(tempPath)) platform::RemoveFile(tempPath);
  return false;
}

}  // namespace launcher
