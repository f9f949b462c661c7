#include "tools/mkpatch/release_index.h"

#include <functional>
#include <vector>

#include "common/trust/digest_stream.h"
#include "common/trust/signature.h"
#include "platform/platform.h"
#include "tools/mkpatch/archive_pair.h"
#include "tools/mkpatch/game_tree.h"

namespace mkpatch {
namespace {

// Puts an object into the store under its digest unless one is there already: put writes it at the
// path it is given. An object appears whole or not at all (put writes under a temporary name and renames).
bool StoreObject(const std::string& storeDir, const std::string& sha256,
                 const std::function<bool(const std::string& path)>& put, ReleaseStats* stats,
                 std::string* error) {
  const std::string path = formats::StoreObjectPath(storeDir, sha256);
  if (platform::FileExists(path)) {
    ++stats->objectsShared;
    return true;
  }
  const std::string folder = path.substr(0, path.size() - sha256.size());
  if (!platform::CreateDirs(folder) || !put(path)) {
    *error = "cannot write " + path;
    return false;
  }
  ++stats->objectsAdded;
  return true;
}

bool StoreBytes(const std::string& storeDir, const std::string& sha256, const std::string& bytes,
                ReleaseStats* stats, std::string* error) {
  return StoreObject(
      storeDir, sha256,
      [&bytes](const std::string& path) { return platform::ReplaceFileAtomically(path, bytes); }, stats,
      error);
}

// The same for a whole file, copied without holding it in memory.
bool StoreFile(const std::string& storeDir, const std::string& sha256, const std::string& source,
               ReleaseStats* stats, std::string* error) {
  const auto put = [&source](const std::string& path) {
    const std::string temp = platform::TempNameFor(path);
    if (platform::CopyFileDurably(source, temp) && platform::RenameFile(temp, path)) return true;
    platform::RemoveFile(temp);
    return false;
  };
  return StoreObject(storeDir, sha256, put, stats, error);
}

// The pair's lines: the pair, then each record of its index, every record's bytes stored.
bool IndexPair(const std::string& gameDir, const std::string& rel, const std::string& storeDir,
               std::string* text, ReleaseStats* stats, std::string* error) {
  const std::string dataPath = gameDir + rel;
  const std::optional<IndexFile> index = ReadIndex(dataPath + ".i", kInstalledRecord);
  if (!index) {
    *error = "cannot read the index " + dataPath + ".i";
    return false;
  }
  const std::string headerSha = trust::Sha256Hex(index->header);
  if (!StoreBytes(storeDir, headerSha, index->header, stats, error)) return false;
  *text += formats::ReleasePairLine({rel, static_cast<std::uint32_t>(index->records.size()), headerSha});
  platform::ReadableFile data;
  if (!data.Open(dataPath)) {
    *error = "cannot read " + dataPath;
    return false;
  }
  const std::uint64_t dataSize = data.Size().value_or(0);
  std::string bytes;
  for (std::size_t n = 0; n < index->records.size(); ++n) {
    const Record& r = index->records[n];
    formats::ReleaseRecord line;
    line.number = static_cast<std::uint32_t>(n);
    line.size = r.size;
    line.attr1 = r.attr1;
    line.attr2 = r.attr2;
    line.attr3 = r.attr3;
    line.attr4 = r.attr4;
    if (r.offset != kNoLocalData) {
      if (static_cast<std::uint64_t>(r.offset) + r.size > dataSize) {
        *error = rel + ": record " + std::to_string(n) + " lies outside its data file";
        return false;
      }
      bytes.resize(r.size);
      const std::optional<std::size_t> got = r.size ? data.ReadAt(r.offset, bytes.data(), r.size) : 0;
      if (!got || *got != r.size) {
        *error = "cannot read record " + std::to_string(n) + " of " + dataPath;
        return false;
      }
      line.sha256 = trust::Sha256Hex(bytes);
      if (!StoreBytes(storeDir, line.sha256, bytes, stats, error)) return false;
    }
    *text += formats::ReleaseRecordLine(line);
    ++stats->records;
  }
  return true;
}

}  // namespace

std::optional<std::string> BuildReleaseIndex(const std::string& gameDir, const std::string& version,
                                             const std::string& storeDir, ReleaseStats* stats,
                                             std::string* error) {
  const std::string root = gameDir.empty() || platform::IsSep(gameDir.back()) ? gameDir : gameDir + "/";
  if (version.empty() || version.find_first_of(" \r\n") != std::string::npos) {
    *error = "a version is one word";
    return std::nullopt;
  }
  Tree tree;
  std::vector<std::string> warnings;
  if (!WalkGameFolder(root, formats::IsPlayersOwn, &tree, &warnings, error)) return std::nullopt;
  std::string text = formats::ReleaseHeaderLines(version);
  for (const auto& [rel, folder] : tree) {
    if (folder) continue;
    if (rel.find_first_of("\r\n") != std::string::npos) {
      *error = "a file name holds a line break: " + rel;
      return std::nullopt;
    }
    const std::string l = Lower(rel);
    // A numbered pair is listed record by record under its data file.
    if (IsNumberedIndex(l) && tree.count(rel.substr(0, rel.size() - 2))) continue;
    if (IsNumberedData(l) && tree.count(rel + ".i")) {
      if (!IndexPair(root, rel, storeDir, &text, stats, error)) return std::nullopt;
      continue;
    }
    const std::string path = root + rel;
    const std::string sha256 = trust::FileSha256Hex(path);
    const std::optional<std::uint64_t> size = platform::FileSize(path);
    if (sha256.empty() || !size) {
      *error = "cannot read " + path;
      return std::nullopt;
    }
    if (!StoreFile(storeDir, sha256, path, stats, error)) return std::nullopt;
    text += formats::ReleaseFileLine({*size, sha256, rel});
    ++stats->files;
  }
  // What launchers will read must read: a name they would refuse (a backslash, say) fails here, not there.
  const std::string problem = formats::ReadReleaseIndex(text, formats::ReleaseIndexReader());
  if (!problem.empty()) {
    *error = "the release index would not read back: " + problem;
    return std::nullopt;
  }
  return text;
}

}  // namespace mkpatch
