// Texts cross between wxWidgets strings (logic and configuration), UTF-8 std::string (the window kit,
// the platform layer and file names) and back.
#pragma once

#include <wx/string.h>

#include <string>

namespace launcher {

inline std::string Utf8(const wxString& s) {
  const wxScopedCharBuffer bytes = s.utf8_str();
  return std::string(bytes.data(), bytes.length());
}

inline wxString FromUtf8(const std::string& s) {
  return wxString::FromUTF8(s.data(), s.size());
}

}  // namespace launcher
