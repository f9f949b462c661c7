// MD5 digests of downloaded files.
#pragma once

#include <wx/string.h>

#include <string>

#include "common/trust/digest_stream.h"

namespace tidemend {

// An MD5 digest fed piece by piece: a download hashes its body as it arrives, so the file is not read
// again to check it.
class Md5Stream : public trust::DigestStream {
 public:
  Md5Stream() : DigestStream(trust::DigestKind::kMd5) {}
  // True when Hex() equals expected without regard to case.
  bool Matches(const wxString& expected) const { return DigestStream::Matches(expected.utf8_string()); }
};

// 32 lowercase hexadecimal digits. A file that cannot be opened gives the digest of empty input.
std::string FileDigest(const std::string& path);

// True when the file's digest equals expected without regard to case. Anything but the 32 digits of
// the file's digest, a longer text included, does not match.
bool FileMatchesDigest(const std::string& path, const wxString& expected);

}  // namespace tidemend
