#include "tidemend/file_digest.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

namespace tidemend {
namespace {

// Large reads keep the system calls few; MD5 is then the only cost.
constexpr std::size_t kReadBytes = std::size_t{1} << 20;

struct DigestFreer {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

}  // namespace

struct Md5Stream::State {
  std::unique_ptr<EVP_MD_CTX, DigestFreer> context{EVP_MD_CTX_new()};
  bool ok = false;
};

Md5Stream::Md5Stream() : state_(std::make_unique<State>()) {
  Restart();
}

Md5Stream::~Md5Stream() = default;

void Md5Stream::Restart() {
  bytes_ = 0;
  state_->ok = state_->context && EVP_DigestInit_ex(state_->context.get(), EVP_md5(), nullptr) == 1;
}

void Md5Stream::Add(const void* data, std::size_t size) {
  if (state_->ok && size > 0) state_->ok = EVP_DigestUpdate(state_->context.get(), data, size) == 1;
  bytes_ += size;
}

bool Md5Stream::AddFile(const std::string& path, std::uint64_t limit) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  std::vector<unsigned char> buffer(kReadBytes);
  bool ok = true;
  while (limit > 0) {
    const std::size_t want = limit < buffer.size() ? static_cast<std::size_t>(limit) : buffer.size();
    const ssize_t got = ::read(fd, buffer.data(), want);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) ok = false;
    if (got <= 0) break;
    Add(buffer.data(), static_cast<std::size_t>(got));
    limit -= static_cast<std::uint64_t>(got);
  }
  ::close(fd);
  return ok;
}

std::string Md5Stream::Hex() const {
  if (!state_->ok) return std::string();
  // Finishing on a copy leaves this stream open for more bytes.
  std::unique_ptr<EVP_MD_CTX, DigestFreer> copy(EVP_MD_CTX_new());
  if (!copy || EVP_MD_CTX_copy_ex(copy.get(), state_->context.get()) != 1) return std::string();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(copy.get(), digest, &length) != 1) return std::string();
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    text.push_back(kHex[digest[i] >> 4]);
    text.push_back(kHex[digest[i] & 0xF]);
  }
  return text;
}

bool Md5Stream::Matches(const wxString& expected) const {
  const std::string actual = Hex();
  return !actual.empty() && ::strcasecmp(actual.c_str(), expected.utf8_str()) == 0;
}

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
