// Digests fed piece by piece: a download hashes its body as it arrives, so the file is not read again
// to check it. MD5 is what the manifest's hash attribute has always named; SHA-256 is what a signed
// release pins its files and lists with.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>

namespace trust {

enum class DigestKind { kMd5, kSha256 };

class DigestStream {
 public:
  explicit DigestStream(DigestKind kind);
  ~DigestStream();
  DigestStream(const DigestStream&) = delete;
  DigestStream& operator=(const DigestStream&) = delete;

  // Starts over with empty input.
  void Restart();
  void Add(const void* data, std::size_t size);
  // Adds the first limit bytes of the file (all of it by default), read in large blocks. False when
  // the file cannot be opened or read; what was read before a read error stays added.
  bool AddFile(const std::string& path, std::uint64_t limit = std::numeric_limits<std::uint64_t>::max());
  // The bytes added since the last restart.
  std::uint64_t bytes() const { return bytes_; }
  // Lowercase hexadecimal digits of what was added so far; empty when the digest failed.
  std::string Hex() const;
  // True when Hex() equals expected without regard to case (and expected is not empty).
  bool Matches(const std::string& expected) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::uint64_t bytes_ = 0;
};

// SHA-256 of bytes as 64 lowercase hexadecimal digits.
std::string Sha256Hex(const std::string& bytes);
// SHA-256 of a whole file; empty when it cannot be read.
std::string FileSha256Hex(const std::string& path);
// True for exactly 64 hexadecimal digits, in either case.
bool IsSha256Hex(const std::string& text);

}  // namespace trust
