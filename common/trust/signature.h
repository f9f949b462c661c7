// Ed25519 signatures over the documents of a release. A signature is detached: it lies beside its
// document, at the document's address plus ".sig", as base64 of the 64 signature bytes. What is signed
// is a prefix that names the kind of document followed by the document's exact bytes, so that a
// signature made for one kind can never pass for another.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace trust {

enum class DocumentKind { kManifest, kList, kServers, kRelease };

// "manifest", "list", "servers", "release": the names the operator tools take.
const char* KindName(DocumentKind kind);
std::optional<DocumentKind> KindFromName(const std::string& name);

// The bytes a signature covers: the kind's prefix, then the document.
std::string SignedMessage(DocumentKind kind, const std::string& document);

// The suffix of a detached signature's address and file name.
constexpr char kSignatureSuffix[] = ".sig";
// A signature file holds 88 characters of base64 and perhaps a line break; anything much longer is
// not one, and is not fetched whole.
constexpr std::size_t kSignatureFileLimit = 1024;

using PublicKey = std::array<unsigned char, 32>;

std::string Base64Encode(const unsigned char* data, std::size_t size);
// Strict base64 with padding, blanks and line breaks around it ignored; nullopt for anything else.
std::optional<std::string> Base64Decode(const std::string& text);

std::optional<PublicKey> ParsePublicKey(const std::string& base64);

// Plain Ed25519: true when signature (64 bytes) is key's signature of message.
bool VerifyEd25519(const PublicKey& key, const std::string& message, const std::string& signature);

// True when signatureText (the content of a ".sig" file) is a valid signature of document as kind by
// key.
bool VerifySignature(const PublicKey& key, DocumentKind kind, const std::string& document,
                     const std::string& signatureText);

// The operator's side. A private key is kept as a PEM file (PKCS #8), which OpenSSL's own tools read.
struct KeyPair {
  std::string privatePem;
  PublicKey publicKey{};
};
std::optional<KeyPair> GenerateKeyPair();
// The signature file's text (base64 and a line break) of document as kind; nullopt when privatePem is
// not an Ed25519 private key.
std::optional<std::string> SignDocument(const std::string& privatePem, DocumentKind kind,
                                        const std::string& document);
// The public key of a private key file's content.
std::optional<PublicKey> PublicKeyOf(const std::string& privatePem);

// "2027-01-31T00:00:00Z" as seconds since 1970; nullopt for any other shape.
std::optional<std::time_t> ParseUtcTimestamp(const std::string& text);
std::string FormatUtcTimestamp(std::time_t when);
// A decimal integer without sign or blanks, at most 18 digits; nullopt otherwise.
std::optional<std::uint64_t> ParseSerial(const std::string& text);

}  // namespace trust
