/*
 * Checks the trust library against known answers and against tampering: Ed25519 verification on
 * fixed vectors, which are also re-signed through OpenSSL as an independent reference, document
 * signatures bound to a document kind, strict Base64, trusted key lists parsed from text or loaded
 * from a folder, UTC timestamps and serials, and SHA-256 and MD5 digests. FromHex and KeyFromHex
 * turn the hex vectors into byte strings and fixed-size public keys. Each test makes its own keys
 * or temporary folder, so no state is shared and the tests may run in any order.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <memory>
#include <string>

#include "common/trust/digest_stream.h"
#include "common/trust/signature.h"
#include "common/trust/trusted_keys.h"
#include "support/temp_dir.h"

namespace {

// Reads two hex digits per byte. A trailing odd digit is dropped, and an empty string gives no
// bytes, as the first vector's message does.
std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

trust::PublicKey KeyFromHex(const std::string& hex) {
  const std::string bytes = FromHex(hex);
  // Zero-initialised, so a shorter input leaves zero bytes at the end. The copy needs the bytes to
  // fit in the key, and each vector's 64 hex digits give 32 bytes.
  trust::PublicKey key{};
  std::copy(bytes.begin(), bytes.end(), key.begin());
  return key;
}

// Ed25519 as OpenSSL signs with a raw secret key: a known answer for the vectors below.
std::string SignRaw(const std::string& secret, const std::string& message) {
  // The free functions are the deleters, so the key and the context are released on every return,
  // the failing one included. A secret that OpenSSL refuses leaves key null, and the check below
  // catches it.
  std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> key(
      EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr,
                                   reinterpret_cast<const unsigned char*>(secret.data()), secret.size()),
      EVP_PKEY_free);
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  unsigned char signature[64];
  // Passed in as the buffer size. EVP_DigestSign replaces it with the number of bytes written,
  // which is 64 for Ed25519.
  std::size_t length = sizeof signature;
  // Ed25519 is one-shot in OpenSSL: the digest argument is null, and the whole message goes to
  // EVP_DigestSign rather than through update calls.
  if (!key || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(context.get(), signature, &length,
                     reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1) {
    // An empty string never equals a 64-byte vector signature, so a signing failure shows up as a
    // mismatch, not a crash.
    return std::string();
  }
  return std::string(reinterpret_cast<char*>(signature), length);
}

struct Vector {
  const char* secret;
  const char* publicKey;
  const char* message;
  const char* signature;
};

// RFC 8032, section 7.1, tests 1 to 3.
const Vector kVectors[] = {
    {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
     "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f"
     "0595bbe24655141438e7a100b"},
    {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
     "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2ea"
     "eb4302aeeb00d291612bb0c00"},
    {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
     "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e"
     "9716ed28dc027beceea1ec40a"},
};

TEST(Ed25519, TheStandardsVectorsVerifyAndAnyChangeFails) {
  for (const Vector& v : kVectors) {
    const trust::PublicKey key = KeyFromHex(v.publicKey);
    const std::string message = FromHex(v.message);
    const std::string signature = FromHex(v.signature);
    // Re-signing ties the typed-in vectors to OpenSSL. A mistyped vector then fails here instead
    // of making VerifyEd25519 look wrong.
    EXPECT_EQ(SignRaw(FromHex(v.secret), message), signature) << v.publicKey;
    EXPECT_TRUE(trust::VerifyEd25519(key, message, signature)) << v.publicKey;
    std::string flipped = signature;
    // Byte 10 lies in the first half of the signature. The next two checks cover a changed message
    // and a signature one byte short, so the length is checked as well as the content.
    flipped[10] = static_cast<char>(flipped[10] ^ 1);
    EXPECT_FALSE(trust::VerifyEd25519(key, message, flipped));
    EXPECT_FALSE(trust::VerifyEd25519(key, message + "x", signature));
    EXPECT_FALSE(trust::VerifyEd25519(key, message, signature.substr(0, 63)));
  }
}

TEST(Signatures, AKindsSignatureNeverPassesForAnother) {
  const auto pair = trust::GenerateKeyPair();
  ASSERT_TRUE(pair);
  // The public key derived from the PEM private key must equal the one GenerateKeyPair returned
  // with it.
  EXPECT_EQ(trust::PublicKeyOf(pair->privatePem), pair->publicKey);
  const std::string document = "<manifest serial='1'/>";
  const auto kinds = {trust::DocumentKind::kManifest, trust::DocumentKind::kList,
                      trust::DocumentKind::kServers, trust::DocumentKind::kRelease};
  for (const auto kind : kinds) {
    const auto text = trust::SignDocument(pair->privatePem, kind, document);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->back(), '\n');
    for (const auto other : kinds) {
      // Same key, same document, every pair of kinds: only the kind used for signing verifies. So
      // the kind takes part in what is signed or in how it is checked.
      EXPECT_EQ(trust::VerifySignature(pair->publicKey, other, document, *text), other == kind);
    }
    EXPECT_EQ(trust::KindFromName(trust::KindName(kind)), kind);
  }
  // A text that is not a PEM key gives an empty result rather than an exception, and an unknown
  // kind name gives no kind.
  EXPECT_FALSE(trust::SignDocument("not a key", trust::DocumentKind::kManifest, document));
  EXPECT_FALSE(trust::KindFromName("patch"));
}

// Decoding is strict. Empty text, a length that is not a multiple of four, padding before the end,
// a stray symbol, inner whitespace and padded groups run together are all refused. Spaces and a
// CRLF around the text are accepted.
TEST(Base64, StrictDecoding) {
  const struct {
    const char* text;
    const char* bytes;  // null: refused
  } cases[] = {
      {"", nullptr},    {"YQ==", "a"},     {"YWI=", "ab"},    {"YWJj", "abc"},    {" YWJj\r\n", "abc"},
      {"YWJ", nullptr}, {"Y=Jj", nullptr}, {"YW*j", nullptr}, {"YW Jj", nullptr}, {"YQ==YQ==", nullptr},
  };
  for (const auto& c : cases) {
    const auto decoded = trust::Base64Decode(c.text);
    EXPECT_EQ(decoded.has_value(), c.bytes != nullptr) << c.text;
    if (decoded && c.bytes) {
      EXPECT_EQ(*decoded, c.bytes) << c.text;
    }
  }
  const unsigned char raw[] = {0xff, 0x00, 0x10};
  // The expected string is built with an explicit length of 3, because the embedded zero byte
  // would otherwise end the literal early.
  EXPECT_EQ(trust::Base64Decode(trust::Base64Encode(raw, sizeof raw)), std::string("\xff\x00\x10", 3));
}

TEST(TrustedKeyList, CommentsBrokenLinesAndTheCap) {
  const auto pair = trust::GenerateKeyPair();
  ASSERT_TRUE(pair);
  const std::string key = trust::Base64Encode(pair->publicKey.data(), pair->publicKey.size());
  // Comments, empty lines and lines of spaces alone give no keys and leave signed mode off.
  const auto none = trust::ParseKeyList("# only comments\n\n   \n", "keys");
  EXPECT_FALSE(none.signedMode);
  EXPECT_TRUE(none.keys.empty());

  const auto mixed = trust::ParseKeyList("# release keys\r\n" + key + " # 2026\r\nQUJD\n", "keys");
  EXPECT_TRUE(mixed.signedMode);
  EXPECT_EQ(mixed.keys.size(), 1u);
  ASSERT_EQ(mixed.problems.size(), 1u);
  EXPECT_NE(mixed.problems[0].find("line 3"), std::string::npos);

  std::string many;
  // The same key repeated is accepted up to kMaxTrustedKeys, so duplicates are not refused. Each
  // of the two lines past the cap adds one problem.
  for (std::size_t i = 0; i < trust::kMaxTrustedKeys + 2; ++i) many += key + "\n";
  const auto capped = trust::ParseKeyList(many, "keys");
  EXPECT_EQ(capped.keys.size(), trust::kMaxTrustedKeys);
  EXPECT_EQ(capped.problems.size(), 2u);
}

TEST(TrustedKeyList, TheFileBesideTheLauncher) {
  testing_support::TempDir dir;
  const std::string folder = dir.path() + "/";
  // With no keys file in the folder, loading falls back to unsigned mode.
  EXPECT_FALSE(trust::LoadTrustedKeys(folder).signedMode);
  const auto pair = trust::GenerateKeyPair();
  ASSERT_TRUE(pair);
  testing_support::WriteFile(dir / trust::kKeysFileName,
                             trust::Base64Encode(pair->publicKey.data(), pair->publicKey.size()) + "\n");
  const auto keys = trust::LoadTrustedKeys(folder);
  EXPECT_TRUE(keys.signedMode);
  ASSERT_EQ(keys.keys.size(), 1u);
  EXPECT_EQ(keys.keys[0], pair->publicKey);
}

// The cases accept the epoch and a real leap day. They refuse the 29th of February in a common
// year, a space instead of T, a missing Z, month 13 and a one-digit month. Formatting the parsed
// value must give the exact text back, so the format is fixed-width.
TEST(ReleaseFields, TimestampsAndSerials) {
  const struct {
    const char* text;
    long long seconds;  // -1: refused
  } times[] = {
      {"1970-01-01T00:00:00Z", 0},          {"2027-01-31T00:00:00Z", 1801353600},
      {"2024-02-29T12:30:05Z", 1709209805}, {"2027-02-29T00:00:00Z", -1},
      {"2027-01-31 00:00:00Z", -1},         {"2027-01-31T00:00:00", -1},
      {"2027-13-01T00:00:00Z", -1},         {"2027-1-31T00:00:00Z", -1},
  };
  for (const auto& t : times) {
    const auto parsed = trust::ParseUtcTimestamp(t.text);
    EXPECT_EQ(parsed ? static_cast<long long>(*parsed) : -1, t.seconds) << t.text;
    if (parsed) {
      EXPECT_EQ(trust::FormatUtcTimestamp(*parsed), t.text);
    }
  }
  EXPECT_EQ(trust::ParseSerial("0"), 0u);
  EXPECT_EQ(trust::ParseSerial("42"), 42u);
  // Only plain decimal digits are accepted: no sign, surrounding space, hex prefix or fraction. A
  // 19-digit value is refused although it fits in 64 bits, so the accepted range ends below that.
  for (const char* bad : {"", "-1", "+1", " 1", "1 ", "0x10", "1.5", "1234567890123456789"})
    EXPECT_FALSE(trust::ParseSerial(bad)) << bad;
}

TEST(Digests, Sha256AndMd5OfKnownInput) {
  EXPECT_EQ(trust::Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(trust::Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // The digest is fed in two pieces, and the result must equal the known one-shot MD5 of the same
  // three bytes. Matches accepts upper-case hex, and bytes() counts everything added.
  trust::DigestStream md5(trust::DigestKind::kMd5);
  md5.Add("ab", 2);
  md5.Add("c", 1);
  EXPECT_TRUE(md5.Matches("900150983CD24FB0D6963F7D28E17F72"));
  EXPECT_EQ(md5.bytes(), 3u);
  EXPECT_TRUE(trust::IsSha256Hex(trust::Sha256Hex("x")));
  EXPECT_FALSE(trust::IsSha256Hex(trust::Sha256Hex("x").substr(1)));
  // IsSha256Hex needs exactly 64 hex digits: 63 digits, or 64 letters that are not hex, are
  // refused.
  EXPECT_FALSE(trust::IsSha256Hex(std::string(64, 'g')));
}

}  // namespace
