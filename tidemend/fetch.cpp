#include "tidemend/fetch.h"

#include <fstream>
#include <iterator>

#include "common/xml/bounded_xml.h"
#include "platform/platform.h"
#include "tidemend/library_path.h"

namespace tidemend {
namespace {

constexpr char kDocumentName[] = "test.gps";

// libcurl's progress function carries no pointer of ours here, so the transfer in progress on this
// thread is found through this slot.
thread_local Transfer* t_transfer = nullptr;

int OnProgress(void* clientData, double downloadTotal, double downloadNow, double uploadTotal,
               double uploadNow) {
  Transfer* transfer = t_transfer;
  if (!transfer || !transfer->progress) return 0;
  const int result = transfer->reportTotals
                         ? transfer->progress(clientData, downloadTotal, downloadNow, uploadTotal, uploadNow)
                         : transfer->progress(clientData, 0, 0, 0, 0);
  if (result != 0) transfer->cancelled = true;
  return result;
}

bool ParseDocument(const std::string& path, wxXmlDocument& document) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return xmlsafe::LoadBoundedXml(bytes, document);
}

}  // namespace

bool DownloadWithRetries(const wxString& url, const std::string& path, Transfer& transfer) {
  CURL* handle = curl_easy_init();
  if (!handle) return false;
  const wxString localPath = wxString::FromUTF8(path);
  Transfer* const outer = t_transfer;
  t_transfer = &transfer;
  const curl_progress_callback progress = transfer.progress ? &OnProgress : nullptr;
  bool done = false;
  for (int attempt = 0; attempt < kDownloadAttempts && !done && !transfer.cancelled; ++attempt) {
    done = DownloadToFile(handle, url, localPath, kConnectTimeoutSeconds, progress, transfer.limits) == 1;
  }
  t_transfer = outer;
  curl_easy_cleanup(handle);
  return done;
}

std::string WorkingFolder() {
  const std::string folder = LibraryFolder();
  if (folder.empty()) return std::string();
  return folder + "data" + platform::kSep + "xxurlw" + platform::kSep;
}

bool FetchDocument(const wxString& url, wxXmlDocument& document, Transfer& transfer) {
  const std::string folder = WorkingFolder();
  if (folder.empty()) return false;
  platform::CreateDirs(folder);
  platform::SetAttributes(folder, platform::kAttrHidden);
  const std::string file = folder + kDocumentName;
  transfer.reportTotals = false;
  transfer.limits.maxBytes = kDocumentByteLimit;
  if (!DownloadWithRetries(url, file, transfer)) return false;
  if (!ParseDocument(file, document)) return false;
  platform::RemoveFile(file);
  return true;
}

}  // namespace tidemend
