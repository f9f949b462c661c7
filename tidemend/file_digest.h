// MD5 digests of downloaded files.
#pragma once

#include <wx/string.h>

#include <string>

namespace tidemend {

// 32 lowercase hexadecimal digits. A file that cannot be opened gives the digest of empty input.
std::string FileDigest(const std::string& path);

// True when the file's digest equals expected without regard to case. Anything but the 32 digits of
// the file's digest, a longer text included, does not match.
bool FileMatchesDigest(const std::string& path, const wxString& expected);

}  // namespace tidemend
