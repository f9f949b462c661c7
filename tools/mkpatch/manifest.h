// The update server's side of a release: puts packages into the served folder, writes their file list
// with MD5 digests and sizes, and adds the entry to the patch manifest that the patch library reads.
//
// Served folder layout (every address in the manifest is relative to the manifest's own folder):
//   patch.xml                         the manifest
//   client/<version>/files.xml        file list of a client patch, beside its packages
//   launcher/<version>/files.xml      file list of a launcher patch
//   base/<version>/files.xml          file list of the fresh-client installation
#pragma once

#include <string>
#include <vector>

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
};

bool Publish(const std::string& serverDir, EntryKind kind, const std::string& version,
             const std::vector<std::string>& packages, const PublishOptions& options,
             std::vector<std::string>* notes, std::string* error);

}  // namespace mkpatch
