// The release index of a game folder, what a launcher checks an installed game against and mends it
// from. Text, one entry a line, so that neither side needs more memory than a line:
//
//   tarn-release-index 1
//   version <version>
//   file <size> <sha256> <path>
//   pair <data path> <record count> <sha256 of the index header>
//   record <number> <size> <sha256 or "none"> <attr1> <attr2> <attr3> <attr4>
//
// Paths are relative, "/" separated, and last on their line. A pair's records follow its line, numbered
// from 0 in index order; a record without local data has "none". Archive pairs are listed record by
// record, never as whole files: patching appends to an installed data file, so its layout differs
// between players. The content store holds each file, record and index header once, at
// store/<first two digits>/<sha256>.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace formats {

constexpr const char* kReleaseIndexMagic = "tarn-release-index 1";

struct ReleaseFile {
  std::uint64_t size = 0;
  std::string sha256;
  std::string path;
};

struct ReleasePair {
  std::string dataPath;
  std::uint32_t records = 0;
  std::string headerSha256;
};

struct ReleaseRecord {
  std::uint32_t number = 0;
  std::uint32_t size = 0;
  std::string sha256;  // empty: no local data
  std::uint16_t attr1 = 0;
  std::uint16_t attr2 = 0;
  std::uint32_t attr3 = 0;
  std::uint32_t attr4 = 0;
};

// The lines, each with its line break.
std::string ReleaseHeaderLines(const std::string& version);
std::string ReleaseFileLine(const ReleaseFile& file);
std::string ReleasePairLine(const ReleasePair& pair);
std::string ReleaseRecordLine(const ReleaseRecord& record);

// A file of the game folder that is never part of a release, named relative to it with "/" in any
// case: the settings the launcher seeds and the player changes (tarn.ini, version.ini, resolution.ini,
// Do.ini, web.ini) and what the launcher and its library make as they run (run.log, the lock, the
// journal, temp/, the library's folders below data/, a repair's downloads). A release index that names
// one is not followed there.
bool IsPlayersOwn(const std::string& relative);

// The object's place in a content store (storeDir ends with a separator, or is empty).
std::string StoreObjectPath(const std::string& storeDir, const std::string& sha256);

// What a reader is told, entry by entry; a callback that returns false ends the reading.
struct ReleaseIndexReader {
  std::function<bool(const std::string& version)> version;
  std::function<bool(const ReleaseFile&)> file;
  std::function<bool(const ReleasePair&)> pair;
  std::function<bool(const ReleasePair&, const ReleaseRecord&)> record;
};

// Reads an index from outside, strictly: the magic and version first, sizes and numbers in range,
// digests of 64 lowercase hexadecimal digits, paths that stay inside the game folder, a pair followed by
// exactly its records in order. Empty when the whole text was read; otherwise what is wrong, and where.
std::string ReadReleaseIndex(const std::string& text, const ReleaseIndexReader& reader);

}  // namespace formats
