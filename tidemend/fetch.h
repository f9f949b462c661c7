// Downloads of the patch library: documents (the manifest and file lists) and files, each tried
// several times with a short connect time-out.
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
  bool reportTotals = true;
  TransferLimits limits;
  // Set once the progress function has asked to stop: no further attempt is made, and the failure
  // is the caller's own doing rather than the network's.
  bool cancelled = false;
  // Set when an attempt went on from bytes an earlier one (or an earlier run) left in the file.
  bool resumed = false;
  // Set when the body of an attempt would have passed limits.maxBytes.
  bool overLimit = false;
};

// The digests a download feeds as its body arrives: MD5 for the manifest's hash, SHA-256 for a signed
// release's pin. Either may be absent.
struct Digests {
  trust::DigestStream* md5 = nullptr;
  trust::DigestStream* sha256 = nullptr;
  bool any() const { return md5 || sha256; }
};

// Up to kDownloadAttempts downloads of url into path over one handle, stopping at the first success
// or when the transfer is cancelled.
bool DownloadWithRetries(const wxString& url, const std::string& path, Transfer& transfer);

// Up to kDownloadAttempts downloads of url into path, each going on from where the one before broke
// off; the first goes on from the first startFrom bytes already in the file. The digests, when given,
// end holding the digests of the whole file: the bytes already there are read once to feed them, the
// rest is hashed as it arrives, and they start again whenever the file does.
bool DownloadResuming(const wxString& url, const std::string& path, Transfer& transfer, Digests digests,
                      std::uint64_t startFrom);

// "data/xxurlw/" in the library's folder; empty while the library's folder is unknown.
std::string WorkingFolder();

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
// check.refusal says why. The file is deleted after a successful parse; after a failed parse it stays
// for the next fetch to overwrite. Only one fetch may run at a time in a process, since they share the
// file.
bool FetchDocument(const wxString& url, wxXmlDocument& document, Transfer& transfer, DocumentCheck& check);

}  // namespace tidemend
