#include "common/download/fetch.h"

#include <algorithm>

#include "common/download/backoff.h"
#include "common/trust/signature.h"
#include "platform/platform.h"

namespace {

// libcurl's progress function carries no pointer of ours here, so the transfer in progress on this
// thread is found through this slot.
thread_local Transfer* t_transfer = nullptr;
// The bytes a resumed transfer did not ask for again, so that the caller's progress counts the whole
// file.
thread_local curl_off_t t_progressBase = 0;
thread_local CURL* t_handle = nullptr;

class DigestObserver : public BodyObserver {
 public:
  explicit DigestObserver(Digests digests) : digests_(digests) {}
  void Restart() override {
    for (trust::DigestStream* d : {digests_.md5, digests_.sha256})
      if (d) d->Restart();
  }
  void Add(const char* data, size_t size) override {
    for (trust::DigestStream* d : {digests_.md5, digests_.sha256})
      if (d) d->Add(data, size);
  }

 private:
  Digests digests_;
};

// Every digest has seen exactly the first bytes of path, reading them again where needed; false when
// the file cannot give them.
bool CatchUp(Digests digests, const std::string& path, std::uint64_t bytes) {
  for (trust::DigestStream* d : {digests.md5, digests.sha256}) {
    if (!d || d->bytes() == bytes) continue;
    d->Restart();
    if (!d->AddFile(path, bytes) || d->bytes() != bytes) return false;
  }
  return true;
}

int OnProgress(void*, double downloadTotal, double downloadNow, double uploadTotal, double uploadNow) {
  Transfer* transfer = t_transfer;
  if (!transfer || !transfer->progress) return 0;
  if (t_progressBase > 0 && downloadTotal > 0 && t_handle) {
    long status = 0;
    if (curl_easy_getinfo(t_handle, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status == 206) {
      downloadTotal += static_cast<double>(t_progressBase);
      downloadNow += static_cast<double>(t_progressBase);
    }
  }
  void* const data = transfer->progressData;
  const int result = transfer->reportTotals
                         ? transfer->progress(data, downloadTotal, downloadNow, uploadTotal, uploadNow)
                         : transfer->progress(data, 0, 0, 0, 0);
  if (result != 0) transfer->cancelled = true;
  return result;
}

// The pause before attempt number failures + 1. The caller's progress function, asked with zeros while
// it lasts, ends it as it would end a transfer: the launcher's phase limit and its closing are not held
// up by a wait. False when it did.
bool PauseBeforeRetry(Transfer& transfer, int failures) {
  return WaitBeforeRetry(failures, [&transfer] {
    if (!transfer.progress || transfer.progress(transfer.progressData, 0, 0, 0, 0) == 0) return false;
    transfer.cancelled = true;
    return true;
  });
}

}  // namespace

bool DownloadWithRetries(const std::vector<wxString>& urls, const std::string& path, Transfer& transfer) {
  CURL* handle = curl_easy_init();
  if (!handle) return false;
  const wxString localPath = wxString::FromUTF8(path);
  Transfer* const outer = t_transfer;
  t_transfer = &transfer;
  const curl_progress_callback progress = transfer.progress ? &OnProgress : nullptr;
  // Without a web address no server is asked, and none needs to be spared a pause.
  const bool asksServers = std::any_of(urls.begin(), urls.end(), IsWebAddress);
  bool done = false;
  for (int pass = 0; pass < transfer.attempts && !done && !transfer.cancelled && !transfer.diskFull; ++pass) {
    if (pass > 0 && (!asksServers || !PauseBeforeRetry(transfer, pass))) break;
    for (const wxString& url : urls) {
      if (done || transfer.cancelled || transfer.diskFull) break;
      ResumeState fresh;
      done = DownloadToFileResuming(handle, url, localPath, kConnectTimeoutSeconds, progress, transfer.limits,
                                    fresh) == 1;
      transfer.overLimit = transfer.overLimit || fresh.overLimit;
      transfer.diskFull = !done && fresh.diskFull;
      transfer.announcedBytes = fresh.announcedBytes;
      if (done && transfer.accept && !transfer.accept(url)) done = false;
    }
  }
  t_transfer = outer;
  curl_easy_cleanup(handle);
  return done;
}

bool DownloadWithRetries(const wxString& url, const std::string& path, Transfer& transfer) {
  return DownloadWithRetries(std::vector<wxString>{url}, path, transfer);
}

bool DownloadResuming(const wxString& url, const std::string& path, Transfer& transfer, Digests digests,
                      std::uint64_t startFrom) {
  CURL* handle = curl_easy_init();
  if (!handle) return false;
  const wxString localPath = wxString::FromUTF8(path);
  Transfer* const outer = t_transfer;
  t_transfer = &transfer;
  t_handle = handle;
  const curl_progress_callback progress = transfer.progress ? &OnProgress : nullptr;
  DigestObserver observer(digests);
  ResumeState resume;
  resume.fileBytes = static_cast<curl_off_t>(startFrom);
  bool done = false;
  for (int attempt = 0; attempt < transfer.attempts && !done && !transfer.cancelled && !transfer.diskFull;
       ++attempt) {
    if (attempt > 0 && !PauseBeforeRetry(transfer, attempt)) break;
    // The digests have to have seen the bytes the file goes on from.
    if (resume.fileBytes > 0 && !CatchUp(digests, path, static_cast<std::uint64_t>(resume.fileBytes)))
      resume.fileBytes = 0;
    resume.observer = digests.any() ? &observer : nullptr;
    transfer.resumed = transfer.resumed || resume.fileBytes > 0;
    t_progressBase = resume.fileBytes;
    done = DownloadToFileResuming(handle, url, localPath, kConnectTimeoutSeconds, progress, transfer.limits,
                                  resume) == 1;
    transfer.overLimit = transfer.overLimit || resume.overLimit;
    transfer.diskFull = !done && resume.diskFull;
    transfer.announcedBytes = resume.announcedBytes;
  }
  t_progressBase = 0;
  t_handle = nullptr;
  t_transfer = outer;
  curl_easy_cleanup(handle);
  return done;
}

std::string FetchSignature(const wxString& url, const std::string& documentFile, Transfer& transfer,
                           int attempts) {
  const std::string file = documentFile + trust::kSignatureSuffix;
  Transfer signature;
  signature.progress = transfer.progress;
  signature.progressData = transfer.progressData;
  signature.reportTotals = false;
  signature.limits.maxBytes = static_cast<curl_off_t>(trust::kSignatureFileLimit);
  signature.attempts = attempts;
  const bool fetched = DownloadWithRetries(url + trust::kSignatureSuffix, file, signature);
  transfer.cancelled = transfer.cancelled || signature.cancelled;
  transfer.diskFull = transfer.diskFull || signature.diskFull;
  std::string text;
  if (fetched) text = platform::ReadWholeFile(file).value_or(std::string());
  platform::RemoveFile(file);
  return text;
}
