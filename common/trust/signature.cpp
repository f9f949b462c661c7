/*
 * Signs and checks release documents with Ed25519 through OpenSSL, along with the text helpers
 * around them. Every signature covers SignedMessage: a fixed prefix, the kind's name, a NUL, then
 * the document. A signature made for one kind therefore fails as another. SignDocument reads a PEM
 * private key and returns the base64 of the 64-byte signature plus a line break; VerifySignature
 * decodes that text and checks it against a raw public key. GenerateKeyPair and PublicKeyOf
 * produce the PEM and raw forms these take, and the timestamp and serial functions parse and
 * format plain fields.
 */
#include "common/trust/signature.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cctype>
#include <cstdio>
#include <memory>

namespace trust {
namespace {

struct KeyFreer {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct ContextFreer {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct BioFreer {
  void operator()(BIO* b) const { BIO_free(b); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFreer>;

// Ed25519 signatures are always 64 bytes.
constexpr std::size_t kSignatureBytes = 64;

Key ReadPrivateKey(const std::string& pem) {
  std::unique_ptr<BIO, BioFreer> in(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!in) return nullptr;
  Key key(PEM_read_bio_PrivateKey(in.get(), nullptr, nullptr, nullptr));
  // Keys of any other type are refused, so a PEM holding an RSA key gives null.
  if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) return nullptr;
  return key;
}

std::optional<PublicKey> RawPublicKey(EVP_PKEY* key) {
  PublicKey raw{};
  std::size_t length = raw.size();
  // The returned length must equal the array's size, so a key of another size is refused.
  if (EVP_PKEY_get_raw_public_key(key, raw.data(), &length) != 1 || length != raw.size()) return std::nullopt;
  return raw;
}

std::string Trimmed(const std::string& text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

}  // namespace

const char* KindName(DocumentKind kind) {
  switch (kind) {
    case DocumentKind::kManifest:
      return "manifest";
    case DocumentKind::kList:
      return "list";
    case DocumentKind::kServers:
      return "servers";
    case DocumentKind::kRelease:
      return "release";
  }
  // Only a value outside the listed kinds gets here, and it gets an empty name.
  return "";
}

std::optional<DocumentKind> KindFromName(const std::string& name) {
  for (const DocumentKind kind :
       {DocumentKind::kManifest, DocumentKind::kList, DocumentKind::kServers, DocumentKind::kRelease}) {
    // The match is exact and case-sensitive, so "Manifest" gives nullopt.
    if (name == KindName(kind)) return kind;
  }
  return std::nullopt;
}

std::string SignedMessage(DocumentKind kind, const std::string& document) {
  // A NUL ends the prefix: no kind's name is a prefix of another's message.
  std::string message = "tarn-release-v1 ";
  message += KindName(kind);
  message.push_back('\0');
  message += document;
  return message;
}

std::string Base64Encode(const unsigned char* data, std::size_t size) {
  // Four characters per three bytes, rounded up, plus one for the NUL that EVP_EncodeBlock writes:
  // 64 bytes need 88 + 1. The resize drops the NUL.
  std::string text(4 * ((size + 2) / 3) + 1, '\0');
  const int written =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), data, static_cast<int>(size));
  text.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
  return text;
}

std::optional<std::string> Base64Decode(const std::string& text) {
  const std::string clean = Trimmed(text);
  // Blanks at either end are trimmed, and blanks inside fail the character check. EVP_DecodeBlock
  // works on whole groups of four, so other lengths are refused.
  if (clean.empty() || clean.size() % 4 != 0) return std::nullopt;
  for (const char c : clean) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '/' && c != '=') return std::nullopt;
  }
  // Three bytes per group of four characters, padding included.
  std::string bytes(clean.size() / 4 * 3, '\0');
  const int decoded =
      EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                      reinterpret_cast<const unsigned char*>(clean.data()), static_cast<int>(clean.size()));
  if (decoded < 0) return std::nullopt;
  // EVP_DecodeBlock counts the padding as zero bytes; '=' may only end the text.
  std::size_t padding = 0;
  if (clean.back() == '=') ++padding;
  if (clean.size() >= 2 && clean[clean.size() - 2] == '=') ++padding;
  // "QQ==" has padding 2, and its first '=' at 2 is not below 4-2, so it decodes to 3-2 = 1 byte.
  // "Q=Q=" has padding 1 and an '=' at 1, below 3, so it is refused.
  if (clean.find('=') < clean.size() - padding) return std::nullopt;
  bytes.resize(static_cast<std::size_t>(decoded) - padding);
  return bytes;
}

std::optional<PublicKey> ParsePublicKey(const std::string& base64) {
  const std::optional<std::string> bytes = Base64Decode(base64);
  // The length is checked before the copy, so the copy exactly fills the key.
  if (!bytes || bytes->size() != PublicKey().size()) return std::nullopt;
  PublicKey key{};
  std::copy(bytes->begin(), bytes->end(), key.begin());
  return key;
}

bool VerifyEd25519(const PublicKey& key, const std::string& message, const std::string& signature) {
  // A wrong length is refused before any OpenSSL call.
  if (signature.size() != kSignatureBytes) return false;
  Key pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
  std::unique_ptr<EVP_MD_CTX, ContextFreer> context(EVP_MD_CTX_new());
  if (!pkey || !context) return false;
  if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                          signature.size(), reinterpret_cast<const unsigned char*>(message.data()),
                          message.size()) == 1;
}

bool VerifySignature(const PublicKey& key, DocumentKind kind, const std::string& document,
                     const std::string& signatureText) {
  const std::optional<std::string> signature = Base64Decode(signatureText);
  // Bad base64 and a signature that does not verify both give false.
  return signature && VerifyEd25519(key, SignedMessage(kind, document), *signature);
}

std::optional<KeyPair> GenerateKeyPair() {
  Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
  if (!key) return std::nullopt;
  std::unique_ptr<BIO, BioFreer> out(BIO_new(BIO_s_mem()));
  // The PEM is written without a cipher, so it holds the private key in the clear.
  if (!out || PEM_write_bio_PrivateKey(out.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
    return std::nullopt;
  char* data = nullptr;
  // data points into the memory BIO, so it is copied into the string before out is freed on
  // return.
  const long length = BIO_get_mem_data(out.get(), &data);
  const std::optional<PublicKey> publicKey = RawPublicKey(key.get());
  if (length <= 0 || !publicKey) return std::nullopt;
  return KeyPair{std::string(data, static_cast<std::size_t>(length)), *publicKey};
}

std::optional<std::string> SignDocument(const std::string& privatePem, DocumentKind kind,
                                        const std::string& document) {
  const Key key = ReadPrivateKey(privatePem);
  std::unique_ptr<EVP_MD_CTX, ContextFreer> context(EVP_MD_CTX_new());
  if (!key || !context) return std::nullopt;
  if (EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) return std::nullopt;
  const std::string message = SignedMessage(kind, document);
  unsigned char signature[kSignatureBytes];
  std::size_t length = sizeof signature;
  if (EVP_DigestSign(context.get(), signature, &length,
                     reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1 ||
      length != kSignatureBytes) {
    return std::nullopt;
  }
  // The signature text ends with a line break; Base64Decode trims it when reading.
  return Base64Encode(signature, length) + "\n";
}

std::optional<PublicKey> PublicKeyOf(const std::string& privatePem) {
  const Key key = ReadPrivateKey(privatePem);
  if (!key) return std::nullopt;
  return RawPublicKey(key.get());
}

std::optional<std::time_t> ParseUtcTimestamp(const std::string& text) {
  // Exactly YYYY-MM-DDTHH:MM:SSZ.
  static const char kShape[] = "dddd-dd-ddTdd:dd:ddZ";
  // The shape has 20 characters; each 'd' must be a digit and every other character must match
  // exactly.
  if (text.size() != sizeof kShape - 1) return std::nullopt;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
    if (kShape[i] == 'd' ? !digit : text[i] != kShape[i]) return std::nullopt;
  }
  std::tm parts{};
  parts.tm_year = std::stoi(text.substr(0, 4)) - 1900;
  parts.tm_mon = std::stoi(text.substr(5, 2)) - 1;
  parts.tm_mday = std::stoi(text.substr(8, 2));
  parts.tm_hour = std::stoi(text.substr(11, 2));
  parts.tm_min = std::stoi(text.substr(14, 2));
  parts.tm_sec = std::stoi(text.substr(17, 2));
  // A second of 60 allows for a leap second. Month "00" gives -1, which passes this check but
  // which timegm moves into the year before, so the comparison after timegm refuses it.
  if (parts.tm_mon > 11 || parts.tm_mday < 1 || parts.tm_mday > 31 || parts.tm_hour > 23 ||
      parts.tm_min > 59 || parts.tm_sec > 60) {
    return std::nullopt;
  }
  const std::tm asked = parts;
  const std::time_t when = ::timegm(&parts);
  // timegm carries a day past the month's end into the next month; such a date is not one.
  if (when == static_cast<std::time_t>(-1) || parts.tm_mday != asked.tm_mday || parts.tm_mon != asked.tm_mon)
    return std::nullopt;
  return when;
}

std::string FormatUtcTimestamp(std::time_t when) {
  std::tm parts{};
  ::gmtime_r(&when, &parts);
  char text[32];
  // The 20 characters and the NUL fit in 32 for any four-digit year.
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

std::optional<std::uint64_t> ParseSerial(const std::string& text) {
  // At most 18 digits keeps value*10+digit below UINT64_MAX, so no overflow check is needed.
  // Leading zeros are accepted here, unlike the release index's Number.
  if (text.empty() || text.size() > 18) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

}  // namespace trust
