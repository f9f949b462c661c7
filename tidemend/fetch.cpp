#include "tidemend/fetch.h"

#include "common/download/backoff.h"
#include "common/xml/bounded_xml.h"
#include "platform/platform.h"
#include "tidemend/library_path.h"
#include "tidemend/work_folder.h"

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

constexpr int kSignatureAttempts = 3;

// The detached signature at url + ".sig", fetched beside the document; empty when there is none.
std::string FetchSignature(const wxString& url, const std::string& documentFile, Transfer& transfer) {
  const std::string file = documentFile + trust::kSignatureSuffix;
  Transfer signature;
  signature.progress = transfer.progress;
  signature.reportTotals = false;
  signature.limits.maxBytes = static_cast<curl_off_t>(trust::kSignatureFileLimit);
  // The document has just come from the same server: a signature that does not come at the third try
  // is missing, not delayed, and the player should not wait the full series of pauses for it.
  signature.attempts = kSignatureAttempts;
  const bool fetched = DownloadWithRetries(url + trust::kSignatureSuffix, file, signature);
  transfer.cancelled = transfer.cancelled || signature.cancelled;
  transfer.diskFull = transfer.diskFull || signature.diskFull;
  std::string text;
  if (fetched) text = platform::ReadWholeFile(file).value_or(std::string());
  platform::RemoveFile(file);
  return text;
}

// Empty when the document may be read; otherwise why not.
std::string CheckDocument(const wxString& url, const std::string& file, const std::string& bytes,
                          Transfer& transfer, const DocumentCheck& check) {
  if (!check.sha256.empty() || check.kind != trust::DocumentKind::kManifest) {
    if (!trust::IsSha256Hex(check.sha256)) return "the manifest pins it to no sha256";
    if (trust::Sha256Hex(bytes) != wxString(check.sha256).Lower().utf8_string())
      return "its sha256 is not the one the manifest pins";
  }
  const std::string signature = FetchSignature(url, file, transfer);
  if (transfer.cancelled || transfer.diskFull) return std::string();
  if (signature.empty()) return "it has no signature at " + (url + trust::kSignatureSuffix).utf8_string();
  if (check.keys->keys.empty()) return "no trusted key is usable";
  if (!check.keys->Verify(check.kind, bytes, signature))
    return std::string("its signature is not a trusted key's signature of a ") + trust::KindName(check.kind);
  return std::string();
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
  for (int attempt = 0; attempt < transfer.attempts && !done && !transfer.cancelled && !transfer.diskFull;
       ++attempt) {
    if (attempt > 0 && !PauseBeforeRetry(transfer, attempt)) break;
    ResumeState fresh;
    done = DownloadToFileResuming(handle, url, localPath, kConnectTimeoutSeconds, progress, transfer.limits,
                                  fresh) == 1;
    transfer.overLimit = transfer.overLimit || fresh.overLimit;
    transfer.diskFull = !done && fresh.diskFull;
    transfer.announcedBytes = fresh.announcedBytes;
  }
  t_transfer = outer;
  curl_easy_cleanup(handle);
  return done;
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

std::string WorkingFolder() {
  const std::string folder = LibraryFolder();
  if (folder.empty()) return std::string();
  return folder + platform::NativePath(kWorkingFolderName) + platform::kSep;
}

std::string DocumentPath() {
  const std::string folder = WorkingFolder();
  return folder.empty() ? std::string() : folder + kDocumentName;
}

bool FetchDocument(const wxString& url, wxXmlDocument& document, Transfer& transfer, DocumentCheck& check) {
  check.refusal.clear();
  const std::string folder = WorkingFolder();
  if (folder.empty()) return false;
  // A working folder that is a link, or lies behind one, would put the document wherever the link
  // points: refused, nothing is created or written through it.
  std::string link;
  switch (PrepareWorkFolder(LibraryFolder(), kWorkingFolderName, &link)) {
    case WorkFolder::kReady:
      break;
    case WorkFolder::kLink:
      check.refusal = "the library's working folder passes through the symbolic link " + link;
      return false;
    case WorkFolder::kUnusable:
      return false;
  }
  platform::SetAttributes(folder, platform::kAttrHidden);
  const std::string file = folder + kDocumentName;
  transfer.reportTotals = false;
  transfer.limits.maxBytes = kDocumentByteLimit;
  if (!DownloadWithRetries(url, file, transfer)) {
    if (check.keys && transfer.overLimit) check.refusal = "it is larger than any document may be";
    // Whatever part of it was written only takes up the space that is missing.
    if (transfer.diskFull) platform::RemoveFile(file);
    return false;
  }
  const std::optional<std::string> bytes = platform::ReadWholeFile(file);
  if (!bytes) return false;
  if (check.keys) {
    check.refusal = CheckDocument(url, file, *bytes, transfer, check);
    if (!check.refusal.empty() || transfer.cancelled || transfer.diskFull) {
      // Nothing of a refused document stays to be read by anyone.
      platform::RemoveFile(file);
      return false;
    }
  }
  if (!xmlsafe::LoadBoundedXml(*bytes, document)) return false;
  platform::RemoveFile(file);
  return true;
}

}  // namespace tidemend
