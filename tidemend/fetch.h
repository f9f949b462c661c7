// Downloads of the patch library: documents (the manifest and file lists) and files, each tried
// several times with a short connect time-out.
#pragma once

#include <curl/curl.h>
#include <wx/string.h>
#include <wx/xml/xml.h>

#include <string>

namespace tidemend {

constexpr int kDownloadAttempts = 10;
constexpr long kConnectTimeoutSeconds = 1;

// Up to kDownloadAttempts downloads of url into path over one handle, stopping at the first success.
bool DownloadWithRetries(const wxString& url, const std::string& path, curl_progress_callback progress);

// "data/xxurlw/" in the library's folder; empty while the library's folder is unknown.
std::string WorkingFolder();

// Downloads url into "test.gps" in the working folder and parses it as UTF-8 XML into document. The
// file is deleted after a successful parse; after a failed parse it stays for the next fetch to
// overwrite. Only one fetch may run at a time in a process, since they share the file.
bool FetchDocument(const wxString& url, wxXmlDocument& document);

}  // namespace tidemend
