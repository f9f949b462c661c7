// What a player hands to customer service: versions, the instance folder, the operating system and the
// last errors of run.log, as plain text for the clipboard.
#pragma once

#include <wx/string.h>

#include <cstddef>
#include <string>
#include <vector>

namespace launcher {

// instanceDir ends with the separator; run.log is read from there.
std::string SupportSummary(const wxString& instanceDir);

// The last count error lines of a run log's text, oldest first.
std::vector<std::string> LastErrorLines(const std::string& runLog, std::size_t count);

}  // namespace launcher
