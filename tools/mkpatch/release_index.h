// The release of a game folder for the operator: its release index (the format is
// common/formats/release_index.h) and the content store beside it, each file, record and index header
// once under its SHA-256, so that one object serves every release that holds it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/formats/release_index.h"

namespace mkpatch {

struct ReleaseStats {
  std::uint64_t files = 0;
  std::uint64_t records = 0;
  std::uint64_t objectsAdded = 0;   // new in the store
  std::uint64_t objectsShared = 0;  // already there: another file, record or release holds them
};

// Indexes gameDir at version and puts every object that storeDir lacks into it; the index's text.
std::optional<std::string> BuildReleaseIndex(const std::string& gameDir, const std::string& version,
                                             const std::string& storeDir, ReleaseStats* stats,
                                             std::string* error);

}  // namespace mkpatch
