// The release index of a game folder and the content store beside it, for checking and mending an
// installed game. The index is text, one entry a line, so that a reader needs no more memory than a line:
//
//   tarn-release-index 1
//   version 1.3
//   file <size> <sha256> <path>
//   pair <data path> <record count> <sha256 of the index header>
//   record <number> <size> <sha256 or "none"> <attr1> <attr2> <attr3> <attr4>
//
// Paths are relative, "/" separated, and last on their line. A pair's records follow its line, in index
// order; a record without local data has "none". Archive pairs are listed record by record, never as
// whole files: patching appends to an installed data file, so its layout differs between players. The
// store holds each file, record and index header once, at store/<first two digits>/<sha256>.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace mkpatch {

constexpr const char* kReleaseIndexMagic = "tarn-release-index 1";

struct ReleaseStats {
  std::uint64_t files = 0;
  std::uint64_t records = 0;
  std::uint64_t objectsAdded = 0;   // new in the store
  std::uint64_t objectsShared = 0;  // already there: another file, record or release holds them
};

// The files the launcher seeds and the player changes (tarn.ini, version.ini, resolution.ini, Do.ini,
// web.ini) and what the launcher and its library make as they run (run.log, the lock, the journal,
// temp/, the library's folders below data/): never in a release.
bool IsPlayersOwn(const std::string& relative);

// The object's place in the store (storeDir ends with a separator or is empty).
std::string StoreObjectPath(const std::string& storeDir, const std::string& sha256);

// Indexes gameDir at version and puts every object that storeDir lacks into it; the index's text.
std::optional<std::string> BuildReleaseIndex(const std::string& gameDir, const std::string& version,
                                             const std::string& storeDir, ReleaseStats* stats,
                                             std::string* error);

}  // namespace mkpatch
