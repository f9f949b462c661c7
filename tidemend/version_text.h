// Versions are texts: "1.10" is smaller than "1.9".
#pragma once

#include <wx/string.h>

namespace tidemend {

// Compares by UTF-16 code units, a text that is a prefix of the other being the smaller. Negative,
// zero or positive like strcmp.
int CompareVersions(const wxString& a, const wxString& b);

}  // namespace tidemend
