// The patch library's callers hand in progress functions of the older libcurl shape; libcurl still
// supports CURLOPT_PROGRESSFUNCTION but marks it deprecated.
#define CURL_DISABLE_DEPRECATION

#include "common/download/download.h"

#include <strings.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace {

// libcurl hands the body over in pieces of at most this size: large pieces keep the system calls few.
constexpr long kReceiveBufferBytes = 512 * 1024;

// What the headers of the final response said. Each status line starts a new response (a 100
// Continue, say), so the range fields are reset there.
struct Headers {
  long contentLength = 0;  // read for its own sake; nothing reads it back yet
  curl_off_t rangeStart = -1;
  curl_off_t rangeTotal = -1;
};

bool StartsWith(const char* data, size_t bytes, const char* name, size_t nameLength) {
  return bytes > nameLength && ::strncasecmp(data, name, nameLength) == 0;
}

// Accepts every header line.
size_t OnHeaderLine(char* data, size_t size, size_t count, void* headersPointer) {
  Headers* headers = static_cast<Headers*>(headersPointer);
  const size_t bytes = size * count;
  static const char kLength[] = "Content-Length:";
  static const char kRange[] = "Content-Range:";
  static const char kStatus[] = "HTTP/";
  if (StartsWith(data, bytes, kStatus, sizeof kStatus - 1)) {
    *headers = Headers();
  } else if (StartsWith(data, bytes, kLength, sizeof kLength - 1)) {
    // Header lines are not terminated, so the number is read from a copy.
    const std::string value(data + sizeof kLength - 1, bytes - (sizeof kLength - 1));
    headers->contentLength = std::strtol(value.c_str(), nullptr, 10);
  } else if (StartsWith(data, bytes, kRange, sizeof kRange - 1)) {
    // "bytes 100-199/200", or "bytes */200" with a refused range.
    const std::string value(data + sizeof kRange - 1, bytes - (sizeof kRange - 1));
    long long first = -1, last = -1, total = -1;
    if (std::sscanf(value.c_str(), " bytes %lld-%lld/%lld", &first, &last, &total) == 3) {
      headers->rangeStart = first;
      headers->rangeTotal = total;
    } else if (std::sscanf(value.c_str(), " bytes */%lld", &total) == 1) {
      headers->rangeTotal = total;
    }
  }
  return bytes;
}

// How the body of the response is taken.
enum class BodyMode {
  kUndecided,
  kWhole,    // the resource from its first byte
  kAppend,   // the rest of the resource after the bytes already in the file
  kForeign,  // not the resource (an error page): written, as a fresh file is, but never resumed from
  kRefused,  // not what a resumed request asked for: the earlier part stays as it was
};

// The body goes unchanged into the file until it would pass the limit; a short count then makes
// libcurl end the transfer with a write error.
struct BodySink {
  platform::WritableFile* file;
  CURL* handle;
  const Headers* headers;
  curl_off_t resumeFrom;
  BodyObserver* observer;
  curl_off_t limit;
  curl_off_t base = 0;  // bytes of the file before this body
  curl_off_t written = 0;
  BodyMode mode = BodyMode::kUndecided;
  bool overLimit = false;
  bool diskFull = false;
};

// After a failed change to the file: a lack of space is the one failure the caller must tell apart.
void NoteFailure(BodySink& sink) {
  if (IsNoSpaceError(platform::LastErrorCode())) sink.diskFull = true;
}

long StatusOf(CURL* handle) {
  long status = 0;
  if (curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) return 0;
  return status;
}

void Decide(BodySink& sink) {
  const long status = StatusOf(sink.handle);
  if (sink.resumeFrom == 0) {
    sink.mode = status == 200 ? BodyMode::kWhole : BodyMode::kForeign;
  } else if (status == 206 && sink.headers->rangeStart == sink.resumeFrom) {
    sink.mode = BodyMode::kAppend;
    sink.base = sink.resumeFrom;
  } else if (status == 200) {
    // The server ignored the range: the file starts again with the whole resource.
    const bool emptied = sink.file->Truncate(0);
    if (!emptied) NoteFailure(sink);
    if (sink.observer) sink.observer->Restart();
    sink.mode = emptied ? BodyMode::kWhole : BodyMode::kRefused;
  } else {
    sink.mode = BodyMode::kRefused;
  }
}

size_t OnBody(char* data, size_t size, size_t count, void* sinkPointer) {
  BodySink* sink = static_cast<BodySink*>(sinkPointer);
  if (sink->mode == BodyMode::kUndecided) Decide(*sink);
  if (sink->mode == BodyMode::kRefused) return 0;
  const size_t bytes = size * count;
  if (static_cast<curl_off_t>(bytes) > sink->limit - sink->base - sink->written) {
    sink->overLimit = true;
    return 0;
  }
  if (bytes == 0) return 0;
  // Straight from libcurl's buffer into the file, in pieces of the platform's write size. A piece that
  // fails counts for nothing: a later attempt goes on from the bytes counted, never from a torn piece.
  const curl_off_t at = sink->base + sink->written;
  if (!sink->file->WriteAt(static_cast<std::uint64_t>(at), data, bytes)) {
    NoteFailure(*sink);
    return 0;
  }
  sink->written += static_cast<curl_off_t>(bytes);
  if (sink->observer && sink->mode != BodyMode::kForeign) sink->observer->Add(data, bytes);
  return bytes;
}

// Opens the file for a transfer: created or emptied for a fresh one, cut to the bytes to go on from
// for a resumed one (a file shorter than that starts afresh). False, with the reason on standard error,
// when it cannot be made.
bool OpenTarget(platform::WritableFile& file, const std::string& path, ResumeState& resume) {
  using Mode = platform::WritableFile::Mode;
  if (resume.fileBytes > 0) {
    if (file.Open(path, Mode::kExisting)) {
      const std::optional<std::uint64_t> size = file.Size();
      if (size && *size >= static_cast<std::uint64_t>(resume.fileBytes) &&
          file.Truncate(static_cast<std::uint64_t>(resume.fileBytes))) {
        return true;
      }
      file.Close();
    }
    resume.fileBytes = 0;
  }
  if (file.Open(path, Mode::kCreate)) return true;
  const int error = platform::LastErrorCode();
  resume.diskFull = IsNoSpaceError(error);
  std::fprintf(stderr, "%s: %s\n", path.c_str(), platform::ErrorText(error).c_str());
  return false;
}

}  // namespace

bool IsNoSpaceError(int error) {
  return error == ENOSPC || error == EDQUOT;
}

namespace {
std::atomic<curl_off_t> g_receiveLimit{0};
}  // namespace

void SetReceiveLimit(curl_off_t bytesPerSecond) {
  g_receiveLimit = bytesPerSecond > 0 ? bytesPerSecond : 0;
}

curl_off_t ReceiveLimit() {
  return g_receiveLimit;
}

bool IsWebAddress(const wxString& url) {
  const wxString lower = url.Left(8).Lower();
  return lower.StartsWith("http://") || lower.StartsWith("https://");
}

int DownloadToFile(CURL* handle, const wxString& url, const wxString& localPath, long connectTimeout,
                   curl_progress_callback progress) {
  return DownloadToFile(handle, url, localPath, connectTimeout, progress, TransferLimits());
}

int DownloadToFile(CURL* handle, const wxString& url, const wxString& localPath, long connectTimeout,
                   curl_progress_callback progress, const TransferLimits& limits) {
  ResumeState fresh;
  return DownloadToFileResuming(handle, url, localPath, connectTimeout, progress, limits, fresh);
}

int DownloadToFileResuming(CURL* handle, const wxString& url, const wxString& localPath, long connectTimeout,
                           curl_progress_callback progress, const TransferLimits& limits,
                           ResumeState& resume) {
  resume.overLimit = false;
  resume.diskFull = false;
  resume.announcedBytes = -1;
  // Paths and addresses are UTF-8 on this platform.
  platform::WritableFile file;
  if (!OpenTarget(file, localPath.utf8_string(), resume)) return 0;
  // Nothing but the web is fetched: no file, gopher or dict address reaches libcurl, whatever a
  // document names.
  if (!IsWebAddress(url)) {
    file.Close();
    return 0;
  }
  const curl_off_t resumeFrom = resume.fileBytes;
  if (resumeFrom == 0 && resume.observer) resume.observer->Restart();

  Headers headers;
  BodySink sink{&file, handle, &headers, resumeFrom, resume.observer, limits.maxBytes};
  const std::string range = std::to_string(static_cast<long long>(resumeFrom)) + "-";
  curl_easy_setopt(handle, CURLOPT_URL, static_cast<const char*>(url.utf8_str()));
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_MAX_RECV_SPEED_LARGE, ReceiveLimit());
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, connectTimeout);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &OnHeaderLine);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &headers);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 1L);
  curl_easy_setopt(handle, CURLOPT_VERBOSE, 1L);
  curl_easy_setopt(handle, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, limits.maxBytes);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, limits.lowSpeedBytes);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, limits.lowSpeedSeconds);
  curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  curl_easy_setopt(handle, CURLOPT_RANGE, resumeFrom > 0 ? range.c_str() : nullptr);
  if (progress) {
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_PROGRESSFUNCTION, progress);
  }
  const CURLcode performed = curl_easy_perform(handle);
  // A response without a body still decides what the file holds.
  if (sink.mode == BodyMode::kUndecided && performed == CURLE_OK) Decide(sink);
  // Some file systems (NFS) report a full disk only when the file is closed.
  const bool closed = file.Close();
  if (!closed) NoteFailure(sink);
  curl_easy_setopt(handle, CURLOPT_RANGE, nullptr);
  resume.overLimit = sink.overLimit || performed == CURLE_FILESIZE_EXCEEDED;
  resume.diskFull = sink.diskFull;
  const long status = StatusOf(handle);
  curl_off_t length = -1;
  if (sink.mode == BodyMode::kWhole || sink.mode == BodyMode::kAppend) {
    if (curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK) length = -1;
    if (sink.mode == BodyMode::kAppend && headers.rangeTotal >= 0) {
      resume.announcedBytes = headers.rangeTotal;
    } else if (length >= 0) {
      resume.announcedBytes = sink.base + length;
    }
  }

  switch (sink.mode) {
    case BodyMode::kWhole:
    case BodyMode::kAppend:
      resume.fileBytes = closed ? sink.base + sink.written : 0;
      break;
    case BodyMode::kRefused:
    case BodyMode::kUndecided:
      // A range the server refused, or one that does not start where the file ends, means the resource
      // is no longer the one the file began with; anything else (no answer, a server error) keeps it.
      resume.fileBytes = status == 206 || status == 416 ? 0 : resumeFrom;
      if (status == 416 && headers.rangeTotal == resumeFrom && resumeFrom > 0) {
        // The file already held all of it.
        resume.fileBytes = resumeFrom;
        return closed ? 1 : 0;
      }
      break;
    case BodyMode::kForeign:
      resume.fileBytes = 0;
      break;
  }
  if (performed != CURLE_OK || !closed) return 0;
  if (sink.mode == BodyMode::kWhole) return status == 200 ? 1 : 0;
  return sink.mode == BodyMode::kAppend ? 1 : 0;
}
