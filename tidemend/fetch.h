// Downloads of the patch library: documents (the manifest and file lists) and files, each tried
// several times with a short connect time-out.
#pragma once

#include <curl/curl.h>
#include <wx/string.h>
#include <wx/xml/xml.h>

#include <cstdint>
#include <string>

#include "common/download/download.h"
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
};

// Up to kDownloadAttempts downloads of url into path over one handle, stopping at the first success
// or when the transfer is cancelled.
bool DownloadWithRetries(const wxString& url, const std::string& path, Transfer& transfer);

// Up to kDownloadAttempts downloads of url into path, each going on from where the one before broke
// off; the first goes on from the first startFrom bytes already in the file. digest, when given, ends
// holding the digest of the whole file: the bytes already there are read once to feed it, the rest is
// hashed as it arrives, and it starts again whenever the file does.
bool DownloadResuming(const wxString& url, const std::string& path, Transfer& transfer, Md5Stream* digest,
                      std::uint64_t startFrom);

// "data/xxurlw/" in the library's folder; empty while the library's folder is unknown.
std::string WorkingFolder();

// Downloads url into "test.gps" in the working folder (at most kDocumentByteLimit bytes) and parses it
// as UTF-8 XML into document, with the nesting limit of outside documents. The file is deleted after a
// successful parse; after a failed parse it stays for the next fetch to overwrite. Only one fetch may
// run at a time in a process, since they share the file.
bool FetchDocument(const wxString& url, wxXmlDocument& document, Transfer& transfer);

}  // namespace tidemend
