// The keys a launcher trusts to sign its updates: built into the program, or else listed in the
// instance folder's update-keys.txt. With at least one key named, the launcher is in signed mode and
// acts only on documents that one of them signed; with none it behaves as launchers always have.
#pragma once

#include <string>
#include <vector>

#include "common/trust/signature.h"

namespace trust {

constexpr char kKeysFileName[] = "update-keys.txt";
// An operator rolls to a new key with a release signed by the old one, so a few keys are enough; a
// longer list is cut here.
constexpr std::size_t kMaxTrustedKeys = 8;

struct TrustedKeys {
  std::vector<PublicKey> keys;
  // True when the build or the file names at least one key, usable or not: a key line with a typo
  // must not quietly turn signing off.
  bool signedMode = false;
  // "built in", or the path of the file the keys came from.
  std::string source;
  // Lines that were not taken, each with its reason, for the run log.
  std::vector<std::string> problems;

  // True when one of the keys signed document as kind.
  bool Verify(DocumentKind kind, const std::string& document, const std::string& signatureText) const;
};

// One base64 key per line; blank lines and lines starting with "#" are skipped, as is anything after
// a key on its line once a blank separates it (a comment).
TrustedKeys ParseKeyList(const std::string& text, const std::string& source);

// The build's keys when it names any (the file is then not read); otherwise instanceDir's
// update-keys.txt; otherwise none. instanceDir ends with the separator.
TrustedKeys LoadTrustedKeys(const std::string& instanceDir);

}  // namespace trust
