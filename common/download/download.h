// DownloadToFile: one URL into one local file over a caller-owned libcurl easy handle.
#pragma once

#include <curl/curl.h>
#include <wx/string.h>

// Fetches url into localPath and returns 1 when the transfer completed with status 200, else 0.
// The file is created, or truncated to zero length, before any request; when that fails the reason
// goes to standard error and no request is sent. The file is never deleted: after a failure it holds
// nothing, part of the body, or the server's error page. Redirects are not followed, and a connected
// transfer has no time limit. progress, when given, is called as libcurl's progress function for this
// transfer only. The handle belongs to the caller; only one thread may use it at a time.
int DownloadToFile(CURL* handle, const wxString& url, const wxString& localPath, long connectTimeout,
                   curl_progress_callback progress);
