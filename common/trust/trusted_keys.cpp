/*
 * Builds the set of keys that update documents are checked against. LoadTrustedKeys flattens the
 * build's key text into lines and parses it with ParseKeyList. It reads the instance folder's key
 * file only when the build names no key. ParseKeyList fills keys, signedMode and problems in one
 * pass, and Verify accepts a document when any one key's check passes.
 */
#include "common/trust/trusted_keys.h"

#include <sstream>

#include "platform/platform.h"

namespace trust {
namespace {

const char kBuiltInKeys[] = TARN_UPDATE_KEYS;

}  // namespace

bool TrustedKeys::Verify(DocumentKind kind, const std::string& document,
                         const std::string& signatureText) const {
  for (const PublicKey& key : keys) {
    if (VerifySignature(key, kind, document, signatureText)) return true;
  }
  return false;
}

TrustedKeys ParseKeyList(const std::string& text, const std::string& source) {
  TrustedKeys result;
  result.source = source;
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    std::istringstream words(line);
    std::string word;
    // words >> word takes the first blank-separated token, so blank lines are skipped and text
    // after a key is dropped; a successful extraction is never empty, so word[0] exists.
    if (!(words >> word) || word[0] == '#') continue;
    // Set before the key is checked, so a line that fails to parse still turns signed mode on.
    result.signedMode = true;
    const std::optional<PublicKey> key = ParsePublicKey(word);
    if (!key) {
      result.problems.push_back(source + " line " + std::to_string(number) + " is not an Ed25519 public key");
    } else if (result.keys.size() >= kMaxTrustedKeys) {
      result.problems.push_back(source + " line " + std::to_string(number) + ": more than " +
                                std::to_string(kMaxTrustedKeys) + " keys, the rest are not trusted");
    } else {
      result.keys.push_back(*key);
    }
  }
  return result;
}

TrustedKeys LoadTrustedKeys(const std::string& instanceDir) {
  std::string builtIn = kBuiltInKeys;
  // Separators a build definition may use become line breaks, so "A,B" parses as two key lines.
  for (char& c : builtIn) {
    if (c == ',' || c == ';' || c == ' ' || c == '\t') c = '\n';
  }
  TrustedKeys keys = ParseKeyList(builtIn, "built in");
  if (keys.signedMode) return keys;
  const std::string file = instanceDir + kKeysFileName;
  const std::optional<std::string> text = platform::ReadWholeFile(file);
  if (text) return ParseKeyList(*text, file);
  // No file at all gives a default TrustedKeys with signedMode false, the unsigned behaviour.
  if (!platform::PathExists(file)) return TrustedKeys();
  // A key file that is there but cannot be read still asks for signed updates.
  TrustedKeys unreadable;
  unreadable.signedMode = true;
  unreadable.source = file;
  unreadable.problems.push_back(file + " cannot be read");
  return unreadable;
}

}  // namespace trust
