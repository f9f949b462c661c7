/*
 * Reads, writes and builds the game's resource archive pairs for the operator tools. ReadIndex and
 * SerializeIndex turn an index file's bytes into an IndexFile and back through the formats
 * library's record codec, with the record size chosen by the caller, and WriteIndex stores the
 * result durably. ReadResource loads an installed-layout index and its data file and cuts one
 * record's bytes out through ResourceBytes. PackArchive joins a folder's files into a data file
 * and writes the matching index, headed by DefaultHeader.
 */
#include "tools/mkpatch/archive_pair.h"

#include <zlib.h>

#include <algorithm>

#include "platform/platform.h"

namespace mkpatch {
namespace {

// 32-bit FNV-1a over the name's bytes, wrapping modulo 2^32 through unsigned arithmetic; it only
// gives attr4 a value that depends on the file name.
std::uint32_t NameHash(const std::string& name) {
  std::uint32_t h = 2166136261u;  // FNV-1a
  for (unsigned char c : name) h = (h ^ c) * 16777619u;
  return h;
}

}  // namespace

std::optional<IndexFile> ReadIndex(const std::string& path, std::size_t recordSize) {
  const std::optional<std::string> bytes = platform::ReadWholeFile(path);
  if (!bytes || bytes->size() < kHeaderSize) return std::nullopt;
  IndexFile index;
  index.header = bytes->substr(0, kHeaderSize);
  // Integer division drops a trailing partial record: a 181-byte file with 20-byte records has
  // (181 - 136) / 20 = 2 records, and its last 5 bytes are ignored.
  const std::size_t count = (bytes->size() - kHeaderSize) / recordSize;
  index.records.resize(count);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes->data()) + kHeaderSize;
  for (std::size_t i = 0; i < count; ++i, p += recordSize) {
    // Only the IndexRecord base of each Record is assigned; Record adds no data of its own, only a
    // comparison.
    static_cast<formats::IndexRecord&>(index.records[i]) =
        formats::DecodeIndexRecord(p, static_cast<std::uint32_t>(recordSize));
  }
  return index;
}

std::string SerializeIndex(const IndexFile& index, std::size_t recordSize) {
  std::string out = index.header;
  // Pads a short header with zeros or cuts a long one, so the records always start at kHeaderSize.
  out.resize(kHeaderSize, '\0');
  out.reserve(kHeaderSize + index.records.size() * recordSize);
  // Each record is encoded into this buffer, so recordSize must not exceed kPackageRecord, the
  // larger of the two layouts.
  unsigned char record[kPackageRecord];
  for (const Record& r : index.records) {
    formats::EncodeIndexRecord(r, static_cast<std::uint32_t>(recordSize), record);
    out.append(reinterpret_cast<const char*>(record), recordSize);
  }
  return out;
}

bool WriteIndex(const std::string& path, const IndexFile& index, std::size_t recordSize) {
  return platform::WriteFileDurably(path, SerializeIndex(index, recordSize));
}

std::string DefaultHeader() {
  // Fixed text: the launcher never rewrites a header, so one that followed the contents would go stale.
  std::string header = "TARN resource index, written by tarn-mkpatch";
  header.resize(kHeaderSize, '\0');
  return header;
}

std::optional<std::string> ResourceBytes(const std::string& data, const Record& r) {
  // kNoLocalData marks a record whose bytes are not in this data file.
  if (r.offset == kNoLocalData) return std::nullopt;
  // Summed in 64 bits so that offset + size cannot wrap around 32 bits and pass: offset 0xFFFFFFF0
  // with size 0x20 is rejected rather than read as ending at 0x10.
  if (static_cast<std::uint64_t>(r.offset) + r.size > data.size()) return std::nullopt;
  return data.substr(r.offset, r.size);
}

std::optional<std::string> ReadResource(const std::string& dataPath, std::uint32_t number) {
  const std::optional<IndexFile> index = ReadIndex(dataPath + ".i", kInstalledRecord);
  if (!index || number >= index->records.size()) return std::nullopt;
  const std::optional<std::string> data = platform::ReadWholeFile(dataPath);
  if (!data) return std::nullopt;
  return ResourceBytes(*data, index->records[number]);
}

bool PackArchive(const std::string& folder, const std::string& dataPath, std::string* error) {
  std::optional<std::vector<std::string>> names = platform::ListDir(folder);
  if (!names) {
    *error = "cannot read folder " + folder;
    return false;
  }
  // Sorting ties record k to the k-th name in byte order, whatever order the folder listing
  // returns.
  std::sort(names->begin(), names->end());
  std::string data;
  IndexFile index;
  for (const std::string& name : *names) {
    const std::string path = folder + platform::kSep + name;
    // Names for which FileExists fails get no record and leave no gap in the numbering.
    if (!platform::FileExists(path)) continue;
    const std::optional<std::string> bytes = platform::ReadWholeFile(path);
    if (!bytes) {
      *error = "cannot read " + path;
      return false;
    }
    // Keeps every offset and the end of the data below kNoLocalData, so no real offset can equal
    // the marker for missing local data.
    if (data.size() + bytes->size() >= kNoLocalData) {
      *error = "the data file would pass 4 GiB, which the 32-bit offsets cannot address";
      return false;
    }
    Record r;
    r.offset = static_cast<std::uint32_t>(data.size());
    r.size = static_cast<std::uint32_t>(bytes->size());
    r.attr1 = 1;
    r.attr3 = static_cast<std::uint32_t>(
        crc32(0L, reinterpret_cast<const Bytef*>(bytes->data()), static_cast<uInt>(bytes->size())));
    r.attr4 = NameHash(name);
    index.records.push_back(r);
    data += *bytes;
  }
  index.header = DefaultHeader();
  // The data file is written before its index; a failure of either is reported under the data
  // file's path.
  if (!platform::WriteFileDurably(dataPath, data) || !WriteIndex(dataPath + ".i", index, kInstalledRecord)) {
    *error = "cannot write " + dataPath;
    return false;
  }
  return true;
}

}  // namespace mkpatch
