#include "launcher/serverlist/server_list_download.h"

#include <curl/curl.h>

#include <cstdio>

#include "common/download/download.h"
#include "launcher/core/shared_state.h"
#include "launcher/update/install_tree.h"
#include "platform/platform.h"

namespace launcher {
namespace {

// libcurl hands the progress function no pointer of ours; the download of this thread is found here.
struct ListDeadline {
  std::uint32_t start;
  std::uint32_t limitMs;
  bool Passed() const { return static_cast<std::uint32_t>(platform::TickCount() - start) > limitMs; }
};
thread_local const ListDeadline* t_deadline = nullptr;

int OnListProgress(void*, double, double, double, double) {
  return StopRequested() || (t_deadline && t_deadline->Passed()) ? 1 : 0;
}

}  // namespace

bool DownLoadServerListFile(const wxString& folder, const wxString& url1, const wxString& url2,
                            bool logEnabled, std::uint32_t timeLimitMs) {
  const wxString target = folder + "ServerList.xml";
  const wxString temp = folder + "ServerListTemp.xml";
  const std::string tempPath(temp.utf8_str());

  const ListDeadline deadline{platform::TickCount(), timeLimitMs};
  t_deadline = &deadline;
  TransferLimits limits;
  limits.maxBytes = kDocumentByteLimit;
  const auto goOn = [&deadline] { return !StopRequested() && !deadline.Passed(); };
  bool fetched = false;
  if (CURL* handle = curl_easy_init()) {
    for (int pass = 0; pass < 10 && !fetched && goOn(); ++pass) {
      fetched = DownloadToFile(handle, url1, temp, 1, &OnListProgress, limits) == 1;
      if (!fetched && !url2.empty() && goOn())
        fetched = DownloadToFile(handle, url2, temp, 1, &OnListProgress, limits) == 1;
    }
    curl_easy_cleanup(handle);
  }
  t_deadline = nullptr;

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
