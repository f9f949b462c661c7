// Downloads of the patch library: documents (the manifest and file lists) and files, each tried
// several times with a short connect time-out.
#pragma once

#include <curl/curl.h>
#include <wx/string.h>
#include <wx/xml/xml.h>

#include <string>

#include "common/download/download.h"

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
};

// Up to kDownloadAttempts downloads of url into path over one handle, stopping at the first success
// or when the transfer is cancelled.
bool DownloadWithRetries(const wxString& url, const std::string& path, Transfer& transfer);

// "data/xxurlw/" in the library's folder; empty while the library's folder is unknown.
std::string WorkingFolder();

// Downloads url into "test.gps" in the working folder (at most kDocumentByteLimit bytes) and parses it
// as UTF-8 XML into document, with the nesting limit of outside documents. The file is deleted after a
// successful parse; after a failed parse it stays for the next fetch to overwrite. Only one fetch may
// run at a time in a process, since they share the file.
bool FetchDocument(const wxString& url, wxXmlDocument& document, Transfer& transfer);

}  // namespace tidemend
