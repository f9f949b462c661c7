#include "tidemend/fetch.h"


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

// The detached signature at url + ".sig", fetched beside the document; empty when there is none.
std::string FetchSignature(const wxString& url, const std::string& documentFile, Transfer& transfer) {
  const std::string file = documentFile + trust::kSignatureSuffix;
  Transfer signature;
  signature.progress = transfer.progress;
  signature.reportTotals = false;
  signature.limits.maxBytes = static_cast<curl_off_t>(trust::kSignatureFileLimit);
  const bool fetched = DownloadWithRetries(url + trust::kSignatureSuffix, file, signature);
  transfer.cancelled = transfer.cancelled || signature.cancelled;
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
  if (transfer.cancelled) return std::string();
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
  for (int attempt = 0; attempt < kDownloadAttempts && !done && !transfer.cancelled; ++attempt) {
    ResumeState fresh;
    done = DownloadToFileResuming(handle, url, localPath, kConnectTimeoutSeconds, progress, transfer.limits,
                                  fresh) == 1;
    transfer.overLimit = transfer.overLimit || fresh.overLimit;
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
  for (int attempt = 0; attempt < kDownloadAttempts && !done && !transfer.cancelled; ++attempt) {
    // The digests have to have seen the bytes the file goes on from.
    if (resume.fileBytes > 0 && !CatchUp(digests, path, static_cast<std::uint64_t>(resume.fileBytes)))
      resume.fileBytes = 0;
    resume.observer = digests.any() ? &observer : nullptr;
    transfer.resumed = transfer.resumed || resume.fileBytes > 0;
    t_progressBase = resume.fileBytes;
    done = DownloadToFileResuming(handle, url, localPath, kConnectTimeoutSeconds, progress, transfer.limits,
                                  resume) == 1;
    transfer.overLimit = transfer.overLimit || resume.overLimit;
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

bool FetchDocument(const wxString& url, wxXmlDocument& document, Transfer& transfer, DocumentCheck& check) {
  check.refusal.clear();
  const std::string folder = WorkingFolder();
  if (folder.empty()) return false;
  platform::CreateDirs(folder);
  platform::SetAttributes(folder, platform::kAttrHidden);
  const std::string file = folder + kDocumentName;
  transfer.reportTotals = false;
  transfer.limits.maxBytes = kDocumentByteLimit;
  if (!DownloadWithRetries(url, file, transfer)) {
    if (check.keys && transfer.overLimit) check.refusal = "it is larger than any document may be";
    return false;
  }
  const std::optional<std::string> bytes = platform::ReadWholeFile(file);
  if (!bytes) return false;
  if (check.keys) {
    check.refusal = CheckDocument(url, file, *bytes, transfer, check);
    if (!check.refusal.empty() || transfer.cancelled) {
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
