// The update server's side of a release: puts packages into the served folder, writes their file list
// with digests and sizes, and adds the entry to the patch manifest that the patch library reads. The
// documents are written through their format in common/formats/manifest.h, which the library reads with.
//
// Every file a list or the manifest names carries its MD5 "hash" (what every launcher checks), and its
// "sha256" and exact "size" (what a launcher with update keys insists on); every "files" entry pins its
// list's bytes by "sha256"; the manifest's root carries a "serial" that goes up with each write and, when
// asked for, an "expires" time. Launchers without keys read hash and size as they always have and
// pass over the rest.
//
// Served folder layout (every address in the manifest is relative to the manifest's own folder):
//   patch.xml                         the manifest
//   client/<version>/files.xml        file list of a client patch, beside its packages
//   launcher/<version>/files.xml      file list of a launcher patch
//   base/<version>/files.xml          file list of the fresh-client installation
//   <document>.sig                    beside the manifest and each list, when signed
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "tools/mkpatch/release_index.h"

namespace mkpatch {

enum class EntryKind { kPatch, kLauncher, kBase };

struct PublishOptions {
  std::string manifestName = "patch.xml";
  // Folder below the launcher's folder that receives the downloaded packages. Never empty: the launcher
  // deletes the folder holding an installed ".upd" package.
  std::string local = "temp";
  // The patch library fetches a file list by its address as written, so a "files" entry needs the
  // served folder's absolute address. Without it an entry names its single package directly
  // ("filedetails"), whose relative address the library resolves against the manifest's folder.
  std::string listBaseUrl;
  // The serial the manifest gets; by default one more than it has (1 for a new manifest). Never lower
  // than the current one: launchers refuse a manifest whose serial went down.
  std::optional<std::uint64_t> serial;
  enum class Expiry { kKeep, kSet, kRemove };
  Expiry expiry = Expiry::kKeep;
  std::time_t expiresAt = 0;  // with Expiry::kSet
  // The private key (PEM) that signs the manifest and the file list written; empty: nothing is signed,
  // and signatures left beside the rewritten documents are removed.
  std::string signingKey;
};

// The largest serial a launcher reads.
constexpr std::uint64_t kMaxSerial = 999999999999999999ull;

bool Publish(const std::string& serverDir, EntryKind kind, const std::string& version,
             const std::vector<std::string>& packages, const PublishOptions& options,
             std::vector<std::string>* notes, std::string* error);

// Writes the release index of gameDir at version (release_index.h) to serverDir/release/VERSION/
// release.idx, signed like every other document when options carry a key, puts what the content store
// serverDir/store/ lacks into it, and adds the release entry of that version to the manifest (replacing
// one of the same version): <release version="..." url="..." sha256="..." store="store/"/>, a root
// child without a version child, which no reader of patches takes for one.
bool PublishRelease(const std::string& serverDir, const std::string& version, const std::string& gameDir,
                    const PublishOptions& options, ReleaseStats* stats, std::vector<std::string>* notes,
                    std::string* error);

}  // namespace mkpatch
