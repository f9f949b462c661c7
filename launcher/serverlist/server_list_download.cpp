#include "launcher/serverlist/server_list_download.h"

#include <curl/curl.h>
#include <wx/log.h>

#include <vector>

#include "common/download/download.h"
#include "common/download/fetch.h"
#include "common/trust/trusted_keys.h"
#include "launcher/core/run_log.h"
#include "launcher/core/shared_state.h"
#include "launcher/core/text.h"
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

// Empty when the list just fetched from url into temp may be used; otherwise why not. Without keys
// every list is taken as it comes.
std::string RefusalOf(const trust::TrustedKeys& keys, const wxString& url, const wxString& temp) {
  if (!keys.signedMode) return std::string();
  const std::optional<std::string> list = platform::ReadWholeFile(Utf8(temp));
  if (!list) return "it cannot be read back";
  Transfer fetch;
  fetch.progress = &OnListProgress;
  // The list has just come from the same server: a missing signature is missing, not delayed.
  const std::string signature = FetchSignature(url, Utf8(temp), fetch, 1);
  if (signature.empty()) return "it has no signature at " + Utf8(url + trust::kSignatureSuffix);
  if (!keys.Verify(trust::DocumentKind::kServers, *list, signature))
    return "its signature is not a trusted key's signature of a server list";
  return std::string();
}

}  // namespace

bool DownLoadServerListFile(const wxString& folder, const wxString& url1, const wxString& url2,
                            bool logEnabled, std::uint32_t timeLimitMs) {
  const wxString target = folder + "ServerList.xml";
  const wxString temp = folder + "ServerListTemp.xml";
  const std::string tempPath(temp.utf8_str());

  const ListDeadline deadline{platform::TickCount(), timeLimitMs};
  t_deadline = &deadline;
  const trust::TrustedKeys keys = trust::LoadTrustedKeys(Utf8(folder));
  Transfer fetch;
  fetch.progress = &OnListProgress;
  fetch.limits.maxBytes = kDocumentByteLimit;
  // A list that is not the operator's counts as not arrived: the kept list stays.
  fetch.accept = [&](const wxString& url) {
    const std::string refusal = RefusalOf(keys, url, temp);
    if (refusal.empty()) return true;
    if (logEnabled) TARN_LOG_ERROR(" server list %s refused: %s", url, wxString::FromUTF8(refusal));
    return false;
  };
  std::vector<wxString> urls{url1};
  if (!url2.empty()) urls.push_back(url2);
  const bool fetched = DownloadWithRetries(urls, tempPath, fetch);
  t_deadline = nullptr;

  const std::uint32_t size = FileSizeOf(tempPath, logEnabled);
  if (fetched && platform::FileExists(tempPath) && size > 3) {
    // Replace in one step, so the kept list is never half written; a failed replacement keeps the old
    // list and says so instead of reporting success.
    const std::string targetPath(target.utf8_str());
    if (platform::RenameFile(tempPath, targetPath)) return true;
    const bool copied = platform::CopyFile(tempPath, targetPath);
    platform::RemoveFile(tempPath);
    return copied;
  }
  if (platform::PathExists(tempPath)) platform::RemoveFile(tempPath);
  return false;
}

}  // namespace launcher
