// The operator's keys and the detached signatures of a release. The private key stays on the
// operator's machine; launchers hold the public key (update-keys.txt or the build) and act only on
// documents that carry a matching "<document>.sig" beside them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/trust/signature.h"

namespace mkpatch {

// Creates privateKeyPath holding a new Ed25519 private key (PEM), readable and writable by its owner
// only. An existing file is never replaced: it may be the only copy of a key launchers trust. Returns
// the public key as the line update-keys.txt takes (base64 of its 32 bytes).
std::optional<std::string> CreateSigningKey(const std::string& privateKeyPath, std::string* error);

// The content of a private key file, checked to be an Ed25519 private key.
std::optional<std::string> ReadSigningKey(const std::string& privateKeyPath, std::string* error);

// The update-keys.txt line of a private key's public half; empty when privatePem is not a key.
std::string PublicKeyLine(const std::string& privatePem);

// Writes path + ".sig": the signature of the file's bytes as they are now, as kind.
bool SignFile(const std::string& privatePem, trust::DocumentKind kind, const std::string& path,
              std::string* error);

// Replaces path with bytes. With a key (privatePem not empty) the signature follows beside it; without
// one, a signature left there by an earlier write is removed, since it no longer matches and a site must
// never serve a signature of other bytes (noted in notes).
bool WriteReleaseDocument(const std::string& path, const std::string& bytes, trust::DocumentKind kind,
                          const std::string& privatePem, std::vector<std::string>* notes, std::string* error);

}  // namespace mkpatch
