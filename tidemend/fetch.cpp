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
// The bytes a resumed transfer did not ask for again, so that the caller's progress counts the whole
// file.
thread_local curl_off_t t_progressBase = 0;
thread_local CURL* t_handle = nullptr;

class DigestObserver : public BodyObserver {
 public:
  explicit DigestObserver(Md5Stream* digest) : digest_(digest) {}
  void Restart() override { digest_->Restart(); }
  void Add(const char* data, size_t size) override { digest_->Add(data, size); }

 private:
  Md5Stream* digest_;
};

int OnProgress(void* clientData, double downloadTotal, double downloadNow, double uploadTotal,
               double uploadNow) {
  Transfer* transfer = t_transfer;
  if (!transfer || !transfer->progress) return 0;
  if (t_progressBase > 0 && downloadTotal > 0 && t_handle) {
    long status = 0;
    if (curl_easy_getinfo(t_handle, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status == 206) {
      downloadTotal += static_cast<double>(t_progressBase);
      downloadNow += static_cast<double>(t_progressBase);
    }
  }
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

bool DownloadResuming(const wxString& url, const std::string& path, Transfer& transfer, Md5Stream* digest,
                      std::uint64_t startFrom) {
  CURL* handle = curl_easy_init();
  if (!handle) return false;
  const wxString localPath = wxString::FromUTF8(path);
  Transfer* const outer = t_transfer;
  t_transfer = &transfer;
  t_handle = handle;
  const curl_progress_callback progress = transfer.progress ? &OnProgress : nullptr;
  DigestObserver observer(digest);
  ResumeState resume;
  resume.fileBytes = static_cast<curl_off_t>(startFrom);
  bool done = false;
  for (int attempt = 0; attempt < kDownloadAttempts && !done && !transfer.cancelled; ++attempt) {
    if (digest && resume.fileBytes > 0 && digest->bytes() != static_cast<std::uint64_t>(resume.fileBytes)) {
      // The digest has to have seen the bytes the file goes on from.
      digest->Restart();
      if (!digest->AddFile(path, static_cast<std::uint64_t>(resume.fileBytes)) ||
          digest->bytes() != static_cast<std::uint64_t>(resume.fileBytes)) {
        resume.fileBytes = 0;
      }
    }
    resume.observer = digest ? &observer : nullptr;
    transfer.resumed = transfer.resumed || resume.fileBytes > 0;
    t_progressBase = resume.fileBytes;
    done = DownloadToFileResuming(handle, url, localPath, kConnectTimeoutSeconds, progress, transfer.limits,
                                  resume) == 1;
  }
  t_progressBase = 0;
  t_handle = nullptr;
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
