/*
 * Connects with libcurl and then stops, sending no request; the handle exists only for this one
 * call.
 */
#include "common/download/reachability.h"

#include <curl/curl.h>

#include "common/download/download.h"

bool ServerAnswers(const wxString& url, long timeoutSeconds) {
  if (!IsWebAddress(url)) return false;
  CURL* handle = curl_easy_init();
  if (!handle) return false;
  curl_easy_setopt(handle, CURLOPT_URL, static_cast<const char*>(url.utf8_str()));
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  // With connect-only, the perform ends once the connection (and TLS, for https) is up.
  curl_easy_setopt(handle, CURLOPT_CONNECT_ONLY, 1L);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, timeoutSeconds);
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  const bool answered = curl_easy_perform(handle) == CURLE_OK;
  curl_easy_cleanup(handle);
  return answered;
}
