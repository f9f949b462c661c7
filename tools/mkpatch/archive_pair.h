// The game's resource archive pairs as the operator tools see them: a data file n.dat and its index
// n.dat.i (136-byte header, then 20-byte installed records or 24-byte package records, little-endian).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/formats/archive_index.h"

namespace mkpatch {

// The numbers of the formats library, which the launcher reads by: what the tools write is what it reads.
constexpr std::size_t kHeaderSize = formats::kIndexHeaderSize;
constexpr std::size_t kInstalledRecord = formats::kInstalledRecordSize;
constexpr std::size_t kPackageRecord = formats::kPackageRecordSize;
constexpr std::uint32_t kNoLocalData = formats::kNoLocalData;

// The record of the formats library, with what the tools compare.
struct Record : formats::IndexRecord {
  bool SameAttributes(const Record& o) const {
    return size == o.size && attr1 == o.attr1 && attr2 == o.attr2 && attr3 == o.attr3 && attr4 == o.attr4;
  }
};

struct IndexFile {
  std::string header;  // kHeaderSize bytes
  std::vector<Record> records;
};

// Reads an index with records of recordSize bytes; trailing bytes are ignored as the launcher does.
std::optional<IndexFile> ReadIndex(const std::string& path, std::size_t recordSize);
std::string SerializeIndex(const IndexFile& index, std::size_t recordSize);
bool WriteIndex(const std::string& path, const IndexFile& index, std::size_t recordSize);

// A header that says what wrote the index; its content is not read by the launcher or the game.
std::string DefaultHeader();

// The bytes of record number of the pair whose data file is dataPath (index dataPath + ".i", installed
// layout). nullopt for a missing record, a record without local data or one outside the data file.
std::optional<std::string> ReadResource(const std::string& dataPath, std::uint32_t number);
// The same for an already loaded record and data.
std::optional<std::string> ResourceBytes(const std::string& data, const Record& r);

// Builds dataPath and dataPath + ".i" from the regular files directly inside folder, in name order:
// record k holds the k-th file. attr1 is 1, attr2 0, attr3 the CRC-32 of the bytes and attr4 a hash of
// the file name, so that tests can tell resources apart by their attributes too.
bool PackArchive(const std::string& folder, const std::string& dataPath, std::string* error);

}  // namespace mkpatch
