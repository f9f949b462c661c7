/*
 * Computes a file's MD5 and SHA-256 digests and its size in one pass of 64 KiB reads.
 */
#include "tools/mkpatch/digest.h"

#include <vector>

#include "common/trust/digest_stream.h"
#include "platform/platform.h"

namespace mkpatch {

std::optional<FileDigests> DigestFile(const std::string& path) {
  platform::ReadableFile in;
  if (!in.Open(path)) return std::nullopt;
  trust::DigestStream md5(trust::DigestKind::kMd5);
  trust::DigestStream sha256(trust::DigestKind::kSha256);
  std::vector<char> buffer(1u << 16);
  for (;;) {
    const std::optional<std::size_t> got = in.Read(buffer.data(), buffer.size());
    // A read error gives nullopt rather than digests of a truncated file; a zero count marks the
    // end of the file.
    if (!got) return std::nullopt;
    if (*got == 0) break;
    md5.Add(buffer.data(), *got);
    sha256.Add(buffer.data(), *got);
  }
  FileDigests digests;
  digests.md5 = md5.Hex();
  digests.sha256 = sha256.Hex();
  // The size of the very bytes the digests cover, so the three always agree.
  digests.size = sha256.bytes();
  // An empty hex text from either stream makes the whole result nullopt.
  if (digests.md5.empty() || digests.sha256.empty()) return std::nullopt;
  return digests;
}

}  // namespace mkpatch
