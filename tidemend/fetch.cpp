#include "tidemend/fetch.h"

#include <wx/mstream.h>

#include <fstream>
#include <iterator>

#include "common/download/download.h"
#include "platform/platform.h"
#include "tidemend/library_path.h"

namespace tidemend {
namespace {

constexpr char kDocumentName[] = "test.gps";

bool ParseDocument(const std::string& path, wxXmlDocument& document) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  wxMemoryInputStream stream(bytes.data(), bytes.size());
  return document.Load(stream, "UTF-8") && document.GetRoot();
}

}  // namespace

bool DownloadWithRetries(const wxString& url, const std::string& path, curl_progress_callback progress) {
  CURL* handle = curl_easy_init();
  if (!handle) return false;
  const wxString localPath = wxString::FromUTF8(path);
  bool done = false;
  for (int attempt = 0; attempt < kDownloadAttempts && !done; ++attempt) {
    done = DownloadToFile(handle, url, localPath, kConnectTimeoutSeconds, progress) == 1;
  }
  curl_easy_cleanup(handle);
  return done;
}

std::string WorkingFolder() {
  const std::string folder = LibraryFolder();
  if (folder.empty()) return std::string();
  return folder + "data" + platform::kSep + "xxurlw" + platform::kSep;
}

bool FetchDocument(const wxString& url, wxXmlDocument& document) {
  const std::string folder = WorkingFolder();
  if (folder.empty()) return false;
  platform::CreateDirs(folder);
  platform::SetAttributes(folder, platform::kAttrHidden);
  const std::string file = folder + kDocumentName;
  if (!DownloadWithRetries(url, file, nullptr)) return false;
  if (!ParseDocument(file, document)) return false;
  platform::RemoveFile(file);
  return true;
}

}  // namespace tidemend
