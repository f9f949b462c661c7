// MD5 digests of downloaded files.
#pragma once

#include <wx/string.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>

namespace tidemend {

// An MD5 digest fed piece by piece: a download hashes its body as it arrives, so the file is not read
// again to check it.
class Md5Stream {
 public:
  Md5Stream();
  ~Md5Stream();
  Md5Stream(const Md5Stream&) = delete;
  Md5Stream& operator=(const Md5Stream&) = delete;

  // Starts over with empty input.
  void Restart();
  void Add(const void* data, std::size_t size);
  // Adds the first limit bytes of the file (all of it by default), read in large blocks. False when
  // the file cannot be opened or read; what was read before a read error stays added.
  bool AddFile(const std::string& path, std::uint64_t limit = std::numeric_limits<std::uint64_t>::max());
  // The bytes added since the last restart.
  std::uint64_t bytes() const { return bytes_; }
  // 32 lowercase hexadecimal digits of what was added so far; empty when the digest failed.
  std::string Hex() const;
  // True when Hex() equals expected without regard to case.
  bool Matches(const wxString& expected) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::uint64_t bytes_ = 0;
};

// 32 lowercase hexadecimal digits. A file that cannot be opened gives the digest of empty input.
std::string FileDigest(const std::string& path);

// True when the file's digest equals expected without regard to case. Anything but the 32 digits of
// the file's digest, a longer text included, does not match.
bool FileMatchesDigest(const std::string& path, const wxString& expected);

}  // namespace tidemend
