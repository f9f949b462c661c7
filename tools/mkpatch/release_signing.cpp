#include "tools/mkpatch/release_signing.h"

#include "platform/platform.h"

namespace mkpatch {
namespace {

std::string SignaturePath(const std::string& documentPath) {
  return documentPath + trust::kSignatureSuffix;
}

// A private key must never exist, even empty, with a mode that lets another user open it: the
// descriptor would outlive a later chmod. Nor may it replace a file (or follow a link) already there.
bool WriteNewPrivateFile(const std::string& path, const std::string& bytes, std::string* error) {
  platform::WritableFile file;
  if (!file.Open(path, platform::WritableFile::Mode::kCreatePrivate)) {
    const int code = platform::LastErrorCode();
    *error = platform::PathExists(path) ? path + " already exists; a key file is never overwritten"
                                        : "cannot create " + path + ": " + platform::ErrorText(code);
    return false;
  }
  if (file.WriteAt(0, bytes.data(), bytes.size()) && file.Flush() && file.Close()) return true;
  const int code = platform::LastErrorCode();
  file.Close();
  platform::RemoveFile(path);
  *error = "cannot write " + path + ": " + platform::ErrorText(code);
  return false;
}

}  // namespace

std::optional<std::string> CreateSigningKey(const std::string& privateKeyPath, std::string* error) {
  const std::optional<trust::KeyPair> pair = trust::GenerateKeyPair();
  if (!pair) {
    *error = "cannot generate an Ed25519 key";
    return std::nullopt;
  }
  if (!WriteNewPrivateFile(privateKeyPath, pair->privatePem, error)) return std::nullopt;
  return trust::Base64Encode(pair->publicKey.data(), pair->publicKey.size());
}

std::optional<std::string> ReadSigningKey(const std::string& privateKeyPath, std::string* error) {
  const std::optional<std::string> pem = platform::ReadWholeFile(privateKeyPath);
  if (!pem) {
    *error = "cannot read the key file " + privateKeyPath;
    return std::nullopt;
  }
  if (!trust::PublicKeyOf(*pem)) {
    *error = privateKeyPath + " holds no Ed25519 private key (make one with tarn-mkpatch keygen)";
    return std::nullopt;
  }
  return pem;
}

std::string PublicKeyLine(const std::string& privatePem) {
  const std::optional<trust::PublicKey> key = trust::PublicKeyOf(privatePem);
  return key ? trust::Base64Encode(key->data(), key->size()) : std::string();
}

bool SignFile(const std::string& privatePem, trust::DocumentKind kind, const std::string& path,
              std::string* error) {
  const std::optional<std::string> bytes = platform::ReadWholeFile(path);
  if (!bytes) {
    *error = "cannot read " + path;
    return false;
  }
  const std::optional<std::string> signature = trust::SignDocument(privatePem, kind, *bytes);
  if (!signature) {
    *error = "cannot sign " + path + ": the key is not an Ed25519 private key";
    return false;
  }
  if (!platform::ReplaceFileAtomically(SignaturePath(path), *signature)) {
    *error = "cannot write " + SignaturePath(path);
    return false;
  }
  return true;
}

bool WriteReleaseDocument(const std::string& path, const std::string& bytes, trust::DocumentKind kind,
                          const std::string& privatePem, std::vector<std::string>* notes,
                          std::string* error) {
  std::optional<std::string> signature;
  if (!privatePem.empty()) {
    // Signed before anything is written, so a bad key leaves the site as it was.
    signature = trust::SignDocument(privatePem, kind, bytes);
    if (!signature) {
      *error = "cannot sign " + path + ": the key is not an Ed25519 private key";
      return false;
    }
  }
  if (!platform::ReplaceFileAtomically(path, bytes)) {
    *error = "cannot write " + path;
    return false;
  }
  const std::string signaturePath = SignaturePath(path);
  if (signature) {
    if (!platform::ReplaceFileAtomically(signaturePath, *signature)) {
      *error = "cannot write " + signaturePath;
      return false;
    }
  } else if (platform::PathExists(signaturePath)) {
    if (!platform::RemoveFile(signaturePath)) {
      *error = "cannot remove " + signaturePath + ", which no longer matches " + path;
      return false;
    }
    notes->push_back("removed " + signaturePath + ", which no longer matched: sign " + path +
                     " again (--sign, or tarn-mkpatch sign)");
  }
  return true;
}

}  // namespace mkpatch
