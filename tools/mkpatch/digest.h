// What a file list or manifest says about a served file: the MD5 digest every launcher checks, the
// SHA-256 digest a signed release pins, and the exact size, all taken from one reading of the file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace mkpatch {

struct FileDigests {
  std::string md5;     // 32 lowercase hexadecimal digits
  std::string sha256;  // 64 lowercase hexadecimal digits
  std::uint64_t size = 0;
};

std::optional<FileDigests> DigestFile(const std::string& path);

}  // namespace mkpatch
