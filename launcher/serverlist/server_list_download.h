// Fetching a fresh ServerList.xml from the two server-list addresses.
#pragma once

#include <wx/string.h>

#include <cstdint>

namespace launcher {

// The whole download, every pass included, ends after this long, as the update's phases do.
constexpr std::uint32_t kServerListTimeLimitMs = 360000;

// Up to 10 passes over the two addresses (the first is tried even when empty, the second only when
// set) into folder + "ServerListTemp.xml". A download larger than 3 bytes replaces
// folder + "ServerList.xml"; true exactly when it did. The temporary file never stays behind.
// logEnabled: run.log is open, so a missing download gets its error line. Each transfer is bounded
// (a document's size, the low-speed limit); the passes stop once timeLimitMs have passed since the
// start or the launcher is closing, and a transfer under way is ended then. Between passes that asked
// a server it waits the back-off of common/download/backoff.h, cut short by the same two.
bool DownLoadServerListFile(const wxString& folder, const wxString& url1, const wxString& url2,
                            bool logEnabled, std::uint32_t timeLimitMs = kServerListTimeLimitMs);

}  // namespace launcher
