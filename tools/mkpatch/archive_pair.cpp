#include "tools/mkpatch/archive_pair.h"

#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/platform.h"

namespace fs = std::filesystem;

namespace mkpatch {
namespace {

std::uint32_t Get(const unsigned char* p, int size) {
  std::uint32_t v = 0;
  for (int i = size - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

void Put(std::string& out, std::uint32_t v, int size) {
  for (int i = 0; i < size; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::uint32_t NameHash(const std::string& name) {
  std::uint32_t h = 2166136261u;  // FNV-1a
  for (unsigned char c : name) h = (h ^ c) * 16777619u;
  return h;
}

}  // namespace

std::optional<std::string> ReadWholeFile(const std::string& path) {
  std::ifstream in(fs::u8path(platform::NativePath(path)), std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return s.str();
}

bool WriteWholeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(fs::u8path(platform::NativePath(path)), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return out.good();
}

std::optional<IndexFile> ReadIndex(const std::string& path, std::size_t recordSize) {
  const std::optional<std::string> bytes = ReadWholeFile(path);
  if (!bytes || bytes->size() < kHeaderSize) return std::nullopt;
  IndexFile index;
  index.header = bytes->substr(0, kHeaderSize);
  const std::size_t count = (bytes->size() - kHeaderSize) / recordSize;
  index.records.resize(count);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes->data()) + kHeaderSize;
  for (std::size_t i = 0; i < count; ++i, p += recordSize) {
    Record& r = index.records[i];
    r.offset = Get(p, 4);
    r.size = Get(p + 4, 4);
    r.attr1 = static_cast<std::uint16_t>(Get(p + 8, 2));
    r.attr2 = static_cast<std::uint16_t>(Get(p + 10, 2));
    r.attr3 = Get(p + 12, 4);
    r.attr4 = Get(p + 16, 4);
    if (recordSize == kPackageRecord) r.target = Get(p + 20, 4);
  }
  return index;
}

std::string SerializeIndex(const IndexFile& index, std::size_t recordSize) {
  std::string out = index.header;
  out.resize(kHeaderSize, '\0');
  out.reserve(kHeaderSize + index.records.size() * recordSize);
  for (const Record& r : index.records) {
    Put(out, r.offset, 4);
    Put(out, r.size, 4);
    Put(out, r.attr1, 2);
    Put(out, r.attr2, 2);
    Put(out, r.attr3, 4);
    Put(out, r.attr4, 4);
    if (recordSize == kPackageRecord) Put(out, r.target, 4);
  }
  return out;
}

bool WriteIndex(const std::string& path, const IndexFile& index, std::size_t recordSize) {
  return WriteWholeFile(path, SerializeIndex(index, recordSize));
}

std::string DefaultHeader() {
  // Fixed text: the launcher never rewrites a header, so one that followed the contents would go stale.
  std::string header = "TARN resource index, written by tarn-mkpatch";
  header.resize(kHeaderSize, '\0');
  return header;
}

std::optional<std::string> ResourceBytes(const std::string& data, const Record& r) {
  if (r.offset == kNoLocalData) return std::nullopt;
  if (static_cast<std::uint64_t>(r.offset) + r.size > data.size()) return std::nullopt;
  return data.substr(r.offset, r.size);
}

std::optional<std::string> ReadResource(const std::string& dataPath, std::uint32_t number) {
  const std::optional<IndexFile> index = ReadIndex(dataPath + ".i", kInstalledRecord);
  if (!index || number >= index->records.size()) return std::nullopt;
  const std::optional<std::string> data = ReadWholeFile(dataPath);
  if (!data) return std::nullopt;
  return ResourceBytes(*data, index->records[number]);
}

bool PackArchive(const std::string& folder, const std::string& dataPath, std::string* error) {
  std::optional<std::vector<std::string>> names = platform::ListDir(folder);
  if (!names) {
    *error = "cannot read folder " + folder;
    return false;
  }
  std::sort(names->begin(), names->end());
  std::string data;
  IndexFile index;
  for (const std::string& name : *names) {
    const std::string path = folder + platform::kSep + name;
    if (!platform::FileExists(path)) continue;
    const std::optional<std::string> bytes = ReadWholeFile(path);
    if (!bytes) {
      *error = "cannot read " + path;
      return false;
    }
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
  if (!WriteWholeFile(dataPath, data) || !WriteIndex(dataPath + ".i", index, kInstalledRecord)) {
    *error = "cannot write " + dataPath;
    return false;
  }
  return true;
}

}  // namespace mkpatch
