#include "tidemend/file_digest.h"

#include <openssl/evp.h>
#include <strings.h>

#include <cstdio>
#include <memory>

namespace tidemend {
namespace {

constexpr std::size_t kChunkBytes = 4095;

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
struct DigestFreer {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

}  // namespace

std::string FileDigest(const std::string& path) {
  std::unique_ptr<EVP_MD_CTX, DigestFreer> context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1) return std::string();
  std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (file) {
    unsigned char chunk[kChunkBytes];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) {
      EVP_DigestUpdate(context.get(), chunk, got);
    }
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1) return std::string();
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    text.push_back(kHex[digest[i] >> 4]);
    text.push_back(kHex[digest[i] & 0xF]);
  }
  return text;
}

bool FileMatchesDigest(const std::string& path, const wxString& expected) {
  const std::string actual = FileDigest(path);
  return !actual.empty() && ::strcasecmp(actual.c_str(), expected.utf8_str()) == 0;
}

}  // namespace tidemend
