// DownloadToFile: one URL into one local file over a caller-owned libcurl easy handle.
#pragma once

#include <curl/curl.h>
#include <wx/string.h>

// Documents from outside (the manifest, file lists, the server list) are small; a body beyond this is
// hostile or broken and is cut off rather than written to disk without end.
constexpr curl_off_t kDocumentByteLimit = curl_off_t{4} << 20;
// Files whose size nobody announced: generous, since a full client package is large, but finite.
constexpr curl_off_t kFileByteLimit = curl_off_t{4} << 30;
// An attempt that moves fewer than kLowSpeedBytes per second for kLowSpeedSeconds fails, so a server
// that stalls or trickles cannot hold a caller's retry loop for ever.
constexpr long kLowSpeedBytes = 256;
constexpr long kLowSpeedSeconds = 20;

// The most bytes a second any transfer of this process receives, the player's own limit; 0 (the
// default) for none. Safe from any thread; a transfer under way keeps the limit it started with.
void SetReceiveLimit(curl_off_t bytesPerSecond);
curl_off_t ReceiveLimit();

// The bounds of one transfer. Every call sets all of them, so nothing carries over on a reused handle.
struct TransferLimits {
  // The most body bytes accepted; a larger announced length or a body that grows past it fails.
  curl_off_t maxBytes = kFileByteLimit;
  long lowSpeedBytes = kLowSpeedBytes;
  long lowSpeedSeconds = kLowSpeedSeconds;
};

// Fetches url into localPath and returns 1 when the transfer completed with status 200, else 0.
// The file is created, or truncated to zero length, before any request, through the platform's file
// layer (and its fault seam); when that fails the reason goes to standard error and no request is sent.
// The file is never deleted: after a failure it holds nothing, part of the body (at most
// limits.maxBytes), or the server's error page. Redirects are not
// followed; only http and https are spoken. progress, when given, is called as libcurl's progress function
// for this transfer only; a non-zero result ends the transfer with 0. The handle belongs to the caller; only
// one thread may use it at a time.
int DownloadToFile(CURL* handle, const wxString& url, const wxString& localPath, long connectTimeout,
                   curl_progress_callback progress, const TransferLimits& limits);

// Sees the body of a transfer as it is written, so that it can be hashed on the way.
class BodyObserver {
 public:
  virtual ~BodyObserver() = default;
  // The file starts again from its first byte.
  virtual void Restart() = 0;
  virtual void Add(const char* data, size_t size) = 0;
};

// A transfer that may go on from where an earlier one stopped.
struct ResumeState {
  // In: the bytes already in the file, asked for with a range request when not 0. The observer must
  // already have seen them. Out: how many leading bytes of the file are known to be the resource's,
  // from which a later call may go on; 0 when the file holds anything else (an error page, a body that
  // no longer fits the earlier part).
  curl_off_t fileBytes = 0;
  BodyObserver* observer = nullptr;
  // Out: the body would have passed limits.maxBytes. Trying again cannot help.
  bool overLimit = false;
  // Out: the file could not be created, cut or written for lack of space (ENOSPC, or EDQUOT over the
  // user's quota). Trying again cannot help until space is freed.
  bool diskFull = false;
  // Out: the size of the whole resource as the last answer announced it (its length, plus the bytes
  // gone on from); -1 when it announced none.
  curl_off_t announcedBytes = -1;
};

// True for the errors of a write that failed for lack of space.
bool IsNoSpaceError(int error);

// True when url starts with "http://" or "https://" (in any case): the only schemes ever fetched. Every
// transfer is also limited to them inside libcurl, redirects included.
bool IsWebAddress(const wxString& url);

// Like DownloadToFile, but a file with resume.fileBytes > 0 is kept and only the rest is asked for. A
// server that answers such a request with the whole resource (200) restarts the file from its first
// byte in the same transfer; a partial answer (206) must start exactly at the end of the file. Returns
// 1 when the file then holds the whole resource. A resumed request that fails leaves the earlier part
// in place.
int DownloadToFileResuming(CURL* handle, const wxString& url, const wxString& localPath, long connectTimeout,
                           curl_progress_callback progress, const TransferLimits& limits,
                           ResumeState& resume);

// The same with the default limits, those of a file of unknown size.
int DownloadToFile(CURL* handle, const wxString& url, const wxString& localPath, long connectTimeout,
                   curl_progress_callback progress);
