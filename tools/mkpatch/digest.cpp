#include "tools/mkpatch/digest.h"

#include <fstream>
#include <vector>

#include "common/trust/digest_stream.h"
#include "platform/platform.h"

namespace mkpatch {

std::optional<FileDigests> DigestFile(const std::string& path) {
  std::ifstream in(platform::NativePath(path), std::ios::binary);
  if (!in) return std::nullopt;
  trust::DigestStream md5(trust::DigestKind::kMd5);
  trust::DigestStream sha256(trust::DigestKind::kSha256);
  std::vector<char> buffer(1u << 16);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
    md5.Add(buffer.data(), got);
    sha256.Add(buffer.data(), got);
  }
  if (in.bad()) return std::nullopt;
  FileDigests digests;
  digests.md5 = md5.Hex();
  digests.sha256 = sha256.Hex();
  // The size of the very bytes the digests cover, so the three always agree.
  digests.size = sha256.bytes();
  if (digests.md5.empty() || digests.sha256.empty()) return std::nullopt;
  return digests;
}

}  // namespace mkpatch
