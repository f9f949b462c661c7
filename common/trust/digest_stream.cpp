/*
 * Wraps an OpenSSL digest context in DigestStream so callers can feed bytes in pieces, from memory
 * with Add or from a file with AddFile. Hex gives the digest at any point without ending the
 * stream. One ok flag holds the first failure of setup or update; while it is false, Hex is empty
 * and Matches is false, until Restart sets up the context again. The free functions run a one-shot
 * SHA-256 stream.
 */
#include "common/trust/digest_stream.h"

#include <openssl/evp.h>
#include <strings.h>

#include <cctype>
#include <optional>
#include <vector>

#include "platform/platform.h"

namespace trust {
namespace {

// Large reads keep the system calls few; the digest is then the only cost.
constexpr std::size_t kReadBytes = std::size_t{1} << 20;

struct ContextFreer {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

const EVP_MD* AlgorithmOf(DigestKind kind) {
  // Any kind other than kMd5 gives SHA-256.
  return kind == DigestKind::kMd5 ? EVP_md5() : EVP_sha256();
}

}  // namespace

struct DigestStream::State {
  DigestKind kind;
  std::unique_ptr<EVP_MD_CTX, ContextFreer> context{EVP_MD_CTX_new()};
  bool ok = false;
};

DigestStream::DigestStream(DigestKind kind) : state_(std::make_unique<State>()) {
  state_->kind = kind;
  Restart();
}

DigestStream::~DigestStream() = default;

void DigestStream::Restart() {
  bytes_ = 0;
  state_->ok =
      state_->context && EVP_DigestInit_ex(state_->context.get(), AlgorithmOf(state_->kind), nullptr) == 1;
}

void DigestStream::Add(const void* data, std::size_t size) {
  // bytes_ grows even after a failed update, so bytes() counts what was offered, not what was
  // hashed.
  if (state_->ok && size > 0) state_->ok = EVP_DigestUpdate(state_->context.get(), data, size) == 1;
  bytes_ += size;
}

bool DigestStream::AddFile(const std::string& path, std::uint64_t limit) {
  platform::ReadableFile file;
  if (!file.Open(path)) return false;
  std::vector<unsigned char> buffer(kReadBytes);
  while (limit > 0) {
    // Reads never pass the remaining limit: a limit of 1.5 MiB reads 1 MiB, then 0.5 MiB. A file
    // shorter than the limit ends at a zero-byte read with true.
    const std::size_t want = limit < buffer.size() ? static_cast<std::size_t>(limit) : buffer.size();
    const std::optional<std::size_t> got = file.Read(buffer.data(), want);
    if (!got) return false;
    if (*got == 0) break;
    Add(buffer.data(), *got);
    limit -= *got;
  }
  return true;
}

std::string DigestStream::Hex() const {
  if (!state_->ok) return std::string();
  // Finishing on a copy leaves this stream open for more bytes.
  std::unique_ptr<EVP_MD_CTX, ContextFreer> copy(EVP_MD_CTX_new());
  if (!copy || EVP_MD_CTX_copy_ex(copy.get(), state_->context.get()) != 1) return std::string();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(copy.get(), digest, &length) != 1) return std::string();
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    // High nibble first, so byte 0x3f becomes "3f".
    text.push_back(kHex[digest[i] >> 4]);
    text.push_back(kHex[digest[i] & 0xF]);
  }
  return text;
}

bool DigestStream::Matches(const std::string& expected) const {
  const std::string actual = Hex();
  // Case-insensitive, so an uppercase expected digest matches the lowercase Hex().
  return !actual.empty() && ::strcasecmp(actual.c_str(), expected.c_str()) == 0;
}

std::string Sha256Hex(const std::string& bytes) {
  DigestStream digest(DigestKind::kSha256);
  digest.Add(bytes.data(), bytes.size());
  return digest.Hex();
}

std::string FileSha256Hex(const std::string& path) {
  DigestStream digest(DigestKind::kSha256);
  return digest.AddFile(path) ? digest.Hex() : std::string();
}

bool IsSha256Hex(const std::string& text) {
  if (text.size() != 64) return false;
  for (const char c : text) {
    // isxdigit accepts both cases, unlike the release index's own digest check.
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

}  // namespace trust
