// The patch library's documents (the manifest and file lists): fetched into its working folder, checked
// against a signed release's pins and signatures, and read. Files come through the common fetch.
#pragma once

#include <curl/curl.h>
#include <wx/string.h>
#include <wx/xml/xml.h>

#include <cstdint>
#include <string>

#include "common/download/download.h"
#include "common/download/fetch.h"
#include "common/trust/trusted_keys.h"
#include "tidemend/file_digest.h"

namespace tidemend {

// The library fetches through the common fetch.
using ::Digests;
using ::DownloadResuming;
using ::DownloadWithRetries;
using ::kConnectTimeoutSeconds;
using ::kDownloadAttempts;
using ::Transfer;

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
