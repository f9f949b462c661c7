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

// The bounds of one transfer. Every call sets all of them, so nothing carries over on a reused handle.
struct TransferLimits {
  // The most body bytes accepted; a larger announced length or a body that grows past it fails.
  curl_off_t maxBytes = kFileByteLimit;
  long lowSpeedBytes = kLowSpeedBytes;
  long lowSpeedSeconds = kLowSpeedSeconds;
};

// Fetches url into localPath and returns 1 when the transfer completed with status 200, else 0.
// The file is created, or truncated to zero length, before any request; when that fails the reason
// goes to standard error and no request is sent. The file is never deleted: after a failure it holds
// nothing, part of the body (at most limits.maxBytes), or the server's error page. Redirects are not
// followed. progress, when given, is called as libcurl's progress function for this transfer only;
// a non-zero result ends the transfer with 0. The handle belongs to the caller; only one thread may use
// it at a time.
int DownloadToFile(CURL* handle, const wxString& url, const wxString& localPath, long connectTimeout,
                   curl_progress_callback progress, const TransferLimits& limits);

// The same with the default limits, those of a file of unknown size.
int DownloadToFile(CURL* handle, const wxString& url, const wxString& localPath, long connectTimeout,
                   curl_progress_callback progress);
