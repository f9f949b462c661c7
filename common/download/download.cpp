// The patch library's callers hand in progress functions of the older libcurl shape; libcurl still
// supports CURLOPT_PROGRESSFUNCTION but marks it deprecated.
#define CURL_DISABLE_DEPRECATION

#include "common/download/download.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Accepts every header line. The announced body length is read into the call's own long; nothing
// reads it back yet.
size_t OnHeaderLine(char* data, size_t size, size_t count, void* contentLength) {
  const size_t bytes = size * count;
  static const char kName[] = "Content-Length:";
  constexpr size_t kNameLength = sizeof kName - 1;
  if (bytes > kNameLength && ::strncasecmp(data, kName, kNameLength) == 0) {
    // Header lines are not terminated, so the number is read from a copy.
    const std::string value(data + kNameLength, bytes - kNameLength);
    *static_cast<long*>(contentLength) = std::strtol(value.c_str(), nullptr, 10);
  }
  return bytes;
}

// The body goes unchanged into the file until it would pass the limit; a short count then makes
// libcurl end the transfer with a write error.
struct BodySink {
  FILE* file;
  curl_off_t written;
  curl_off_t limit;
};

size_t OnBody(char* data, size_t size, size_t count, void* sinkPointer) {
  BodySink* sink = static_cast<BodySink*>(sinkPointer);
  const size_t bytes = size * count;
  if (static_cast<curl_off_t>(bytes) > sink->limit - sink->written) return 0;
  const size_t stored = std::fwrite(data, 1, bytes, sink->file);
  sink->written += static_cast<curl_off_t>(stored);
  return stored;
}

}  // namespace

int DownloadToFile(CURL* handle, const wxString& url, const wxString& localPath, long connectTimeout,
                   curl_progress_callback progress) {
  return DownloadToFile(handle, url, localPath, connectTimeout, progress, TransferLimits());
}

int DownloadToFile(CURL* handle, const wxString& url, const wxString& localPath, long connectTimeout,
                   curl_progress_callback progress, const TransferLimits& limits) {
  // Paths and addresses are UTF-8 on this platform.
  FILE* file = std::fopen(localPath.utf8_str(), "wb+");
  if (!file) {
    std::perror(nullptr);
    return 0;
  }
  long contentLength = 0;
  BodySink sink{file, 0, limits.maxBytes};
  curl_easy_setopt(handle, CURLOPT_URL, static_cast<const char*>(url.utf8_str()));
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, connectTimeout);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &OnHeaderLine);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &contentLength);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 1L);
  curl_easy_setopt(handle, CURLOPT_VERBOSE, 1L);
  curl_easy_setopt(handle, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, limits.maxBytes);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, limits.lowSpeedBytes);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, limits.lowSpeedSeconds);
  if (progress) {
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_PROGRESSFUNCTION, progress);
  }
  const CURLcode performed = curl_easy_perform(handle);
  std::fclose(file);
  if (performed != CURLE_OK) return 0;
  long status = 0;
  if (curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status != 200) return 0;
  return 1;
}
