#include "tidemend/version_text.h"

#include <string>

namespace tidemend {
namespace {

// wxString holds UTF-32 here; characters beyond the BMP sort above U+E000..U+FFFF only in UTF-16
// order, so the texts are turned into UTF-16 before they are compared.
std::u16string ToUtf16(const wxString& text) {
  std::u16string out;
  out.reserve(text.length());
  for (wxString::const_iterator it = text.begin(); it != text.end(); ++it) {
    const wxUint32 c = static_cast<wxUint32>((*it).GetValue());
    if (c >= 0x10000 && c <= 0x10FFFF) {
      const wxUint32 v = c - 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

}  // namespace

int CompareVersions(const wxString& a, const wxString& b) {
  return ToUtf16(a).compare(ToUtf16(b));
}

}  // namespace tidemend
