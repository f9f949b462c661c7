#include "common/formats/scramble.h"

#include <cstdint>
#include <optional>

#include "platform/platform.h"

namespace formats {
namespace {

// The key index starts at the key's length and wraps to 0 once it passes 7: for the usual 19-character
// key byte n uses key[n mod 8].
template <typename Op>
std::string Transform(const std::string& in, const std::string& key, Op op) {
  std::string out;
  out.reserve(in.size());
  if (key.empty()) return in;
  std::size_t i = key.size();
  for (unsigned char b : in) {
    if (i > 7) i = 0;
    // Past the end of a short key the C string's terminator took part: a zero byte.
    const unsigned char k = i < key.size() ? static_cast<unsigned char>(key[i]) : 0;
    out.push_back(static_cast<char>(op(b, k)));
    ++i;
  }
  return out;
}

}  // namespace

const std::string& ScrambleKey() {
  static const std::string key = TARN_SCRAMBLE_KEY;
  return key;
}

std::string ScrambleBytes(const std::string& plain, const std::string& key) {
  return Transform(plain, key,
                   [](unsigned char b, unsigned char k) { return static_cast<unsigned char>(b + k); });
}

std::string UnscrambleBytes(const std::string& scrambled, const std::string& key) {
  return Transform(scrambled, key,
                   [](unsigned char b, unsigned char k) { return static_cast<unsigned char>(b - k); });
}

bool UnscrambleFile(const std::string& sourcePath, const std::string& targetPath, const std::string& key) {
  // Read-only: a scrambled file on a read-only install folder must still be readable.
  platform::ReadableFile source;
  if (!source.Open(sourcePath)) return false;
  platform::WritableFile target;
  if (!target.Open(targetPath, platform::WritableFile::Mode::kCreate)) return false;
  char buffer[16384];
  std::string out;
  std::size_t offset = 0;     // position in the source, which decides the key byte
  std::uint64_t written = 0;  // position in the target
  for (;;) {
    const std::optional<std::size_t> n = source.Read(buffer, sizeof buffer);
    if (!n) return false;
    if (*n == 0) break;
    // Keep the key phase across chunks: prefix-pad so the transform sees the right position.
    std::string chunk(offset % 8, '\0');
    chunk.append(buffer, *n);
    const std::string plain = UnscrambleBytes(chunk, key).substr(offset % 8);
    out.clear();
    for (char c : plain) {
      if (c == '\n') out.push_back('\r');
      out.push_back(c);
    }
    if (!target.WriteAt(written, out.data(), out.size())) return false;
    written += out.size();
    offset += *n;
  }
  return target.Close();
}

}  // namespace formats
