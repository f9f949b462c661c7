// Fetching a fresh ServerList.xml from the two server-list addresses.
#pragma once

#include <wx/string.h>

namespace launcher {

// Up to 10 passes over the two addresses (the first is tried even when empty, the second only when
// set) into folder + "ServerListTemp.xml". A download larger than 3 bytes replaces
// folder + "ServerList.xml"; true exactly when it did. The temporary file never stays behind.
// logEnabled: run.log is open, so a missing download gets its error line.
bool DownLoadServerListFile(const wxString& folder, const wxString& url1, const wxString& url2,
                            bool logEnabled);

}  // namespace launcher
