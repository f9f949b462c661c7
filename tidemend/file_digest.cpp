/*
 * Hashes a whole file with Md5Stream, giving its hex text or a case-insensitive match against an
 * expected digest.
 */
#include "tidemend/file_digest.h"

namespace tidemend {

std::string FileDigest(const std::string& path) {
  Md5Stream digest;
  digest.AddFile(path);
  return digest.Hex();
}

bool FileMatchesDigest(const std::string& path, const wxString& expected) {
  Md5Stream digest;
  digest.AddFile(path);
  return digest.Matches(expected);
}

}  // namespace tidemend
