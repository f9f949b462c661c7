// Downloads of the patch library: documents (the manifest and file lists) and files, each tried
// several times with a short connect time-out and a growing pause between the attempts.
#pragma once

#include <curl/curl.h>
#include <wx/string.h>
#include <wx/xml/xml.h>

#include <cstdint>
#include <string>

#include "common/download/download.h"
#include "common/trust/trusted_keys.h"
#include "tidemend/file_digest.h"

namespace tidemend {

constexpr int kDownloadAttempts = 10;
constexpr long kConnectTimeoutSeconds = 1;

// One fetch as the caller wants it bounded. The caller's progress function is consulted during every
// transfer, documents included, so that the launcher can end a transfer at its time limit or when it
// closes; for documents it sees no totals, since its progress bar shows files only.
struct Transfer {
  curl_progress_callback progress = nullptr;
  // The progress function's first argument.
  void* progressData = nullptr;
  bool reportTotals = true;
  TransferLimits limits;
  // Set once the progress function has asked to stop: no further attempt is made, and the failure
  // is the caller's own doing rather than the network's.
  bool cancelled = false;
  // Set when an attempt went on from bytes an earlier one (or an earlier run) left in the file.
  bool resumed = false;
  // How many times the transfer is tried.
  int attempts = kDownloadAttempts;
  // Set when the body of an attempt would have passed limits.maxBytes.
  bool overLimit = false;
  // Set when an attempt could not write the file for lack of space: no further attempt is made, since
  // none could fare better before space is freed.
  bool diskFull = false;
  // The size of the whole file as the last answer announced it; -1 when none did.
  curl_off_t announcedBytes = -1;
};

// The digests a download feeds as its body arrives: MD5 for the manifest's hash, SHA-256 for a signed
// release's pin. Either may be absent.
struct Digests {
  trust::DigestStream* md5 = nullptr;
  trust::DigestStream* sha256 = nullptr;
  bool any() const { return md5 || sha256; }
};

// Up to kDownloadAttempts downloads of url into path over one handle, stopping at the first success,
// when the transfer is cancelled or when the disk is full. Between two attempts it waits the back-off
// (backoff.h); the progress function is asked with zeros while it waits, and asking to stop then cancels the
// transfer.
bool DownloadWithRetries(const wxString& url, const std::string& path, Transfer& transfer);

// Up to kDownloadAttempts downloads of url into path, with the same pauses, each going on from where
// the one before broke off; the first goes on from the first startFrom bytes already in the file. The
// digests, when given, end holding the digests of the whole file: the bytes already there are read once to
// feed them, the rest is hashed as it arrives, and they start again whenever the file does.
bool DownloadResuming(const wxString& url, const std::string& path, Transfer& transfer, Digests digests,
                      std::uint64_t startFrom);

// "data/xxurlw/" in the library's folder; empty while the library's folder is unknown. It must not be
// a symbolic link nor lie behind one (work_folder.h).
std::string WorkingFolder();
// The file in the working folder that documents are fetched into; empty while the folder is unknown.
std::string DocumentPath();

// What a signed release asks of a document before it is read.
struct DocumentCheck {
  // Null: no keys, the document is taken as it comes.
  const trust::TrustedKeys* keys = nullptr;
  trust::DocumentKind kind = trust::DocumentKind::kManifest;
  // The SHA-256 the manifest pins the document to; empty for the manifest itself.
  std::string sha256;
  // Out: why the document was refused; empty when it was not.
  std::string refusal;
};

// Downloads url into "test.gps" in the working folder (at most kDocumentByteLimit bytes) and parses it
// as UTF-8 XML into document, with the nesting limit of outside documents. With keys, the document is
// parsed only when it matches its pin and the signature at url + ".sig" is one of theirs; otherwise
// check.refusal says why. A working folder that is or lies behind a symbolic link is refused, keys or
// not, before anything is created in it. The file is deleted after a successful parse, and after a
// fetch that filled the disk; after a failed parse it stays for the next fetch to overwrite. Only one fetch
// may run at a time in a process, since they share the file.
bool FetchDocument(const wxString& url, wxXmlDocument& document, Transfer& transfer, DocumentCheck& check);

}  // namespace tidemend
