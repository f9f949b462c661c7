#include "launcher/update/archive_index.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "launcher/core/run_log.h"
#include "launcher/core/text.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace launcher {
namespace {

// Field layout shared by both record kinds.
constexpr int kFieldOffsets[6] = {0, 4, 8, 10, 12, 16};
constexpr int kFieldSizes[6] = {4, 4, 2, 2, 4, 4};

fs::path PathOf(const wxString& s) {
  return fs::u8path(Utf8(s));
}

std::uint32_t Get(const unsigned char* p, int size) {
  std::uint32_t v = 0;
  for (int i = size - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

void Put(unsigned char* p, std::uint32_t v, int size) {
  for (int i = 0; i < size; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

std::uint32_t FieldValue(const IndexRecord& r, int field) {
  switch (field) {
    case 0:
      return r.offset;
    case 1:
      return r.size;
    case 2:
      return r.attr1;
    case 3:
      return r.attr2;
    case 4:
      return r.attr3;
    default:
      return r.attr4;
  }
}

bool ReadIndex(const wxString& indexPath, ArchiveIndex& index, std::uint32_t recordSize) {
  std::ifstream in(PathOf(indexPath), std::ios::binary);
  if (!in) return false;
  char header[kIndexHeaderSize];
  in.read(header, kIndexHeaderSize);
  if (in.gcount() != static_cast<std::streamsize>(kIndexHeaderSize)) return false;
  in.seekg(0, std::ios::end);
  const std::streamoff length = in.tellg();
  if (length < static_cast<std::streamoff>(kIndexHeaderSize)) return false;
  const std::uint64_t count64 = static_cast<std::uint64_t>(length - kIndexHeaderSize) / recordSize;
  if (count64 > 0xFFFFFFFFu) return false;
  const std::uint32_t count = static_cast<std::uint32_t>(count64);

  std::vector<unsigned char> bytes(static_cast<std::size_t>(count) * recordSize);
  in.seekg(kIndexHeaderSize);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (in.gcount() != static_cast<std::streamsize>(bytes.size())) return false;

  const bool installed = recordSize == kInstalledRecordSize;
  index.records.assign(count, IndexRecord());
  for (std::uint32_t i = 0; i < count; ++i) {
    const unsigned char* p = &bytes[static_cast<std::size_t>(i) * recordSize];
    IndexRecord& r = index.records[i];
    r.offset = Get(p + 0, 4);
    r.size = Get(p + 4, 4);
    r.attr1 = static_cast<std::uint16_t>(Get(p + 8, 2));
    r.attr2 = static_cast<std::uint16_t>(Get(p + 10, 2));
    r.attr3 = Get(p + 12, 4);
    r.attr4 = Get(p + 16, 4);
    if (!installed) r.target = Get(p + 20, 4);
    if (installed) {
      const std::int64_t start = kIndexHeaderSize + static_cast<std::int64_t>(i) * recordSize;
      for (int f = 0; f < 6; ++f) r.positions[f] = start + kFieldOffsets[f];
    }
  }
  index.count = count;
  return true;
}

// Rewrites fields first..5 of an installed record at the positions they were read from.
void WriteFields(std::fstream& index, const IndexRecord& r, int first) {
  for (int f = first; f < 6; ++f) {
    unsigned char bytes[4];
    Put(bytes, FieldValue(r, f), kFieldSizes[f]);
    index.seekp(r.positions[f]);
    index.write(reinterpret_cast<const char*>(bytes), kFieldSizes[f]);
  }
}

// Writes a whole 20-byte record at position.
void WriteRecord(std::fstream& index, std::int64_t position, const IndexRecord& r) {
  unsigned char bytes[kInstalledRecordSize];
  for (int f = 0; f < 6; ++f) Put(bytes + kFieldOffsets[f], FieldValue(r, f), kFieldSizes[f]);
  index.seekp(position);
  index.write(reinterpret_cast<const char*>(bytes), kInstalledRecordSize);
}

// New records go right after the last whole record, so trailing bytes of a damaged index cannot shift
// every record appended after them.
std::int64_t AppendPosition(std::uint32_t count, std::uint32_t appended) {
  return kIndexHeaderSize + (static_cast<std::int64_t>(count) + appended) * kInstalledRecordSize;
}

std::uint64_t SizeOf(const wxString& path) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(PathOf(path), ec);
  return ec ? 0 : size;
}

}  // namespace

bool ReadInstalledIndexOfData(ArchiveIndex& index) {
  return ReadIndex(index.path + ".i", index, kInstalledRecordSize);
}
bool ReadInstalledIndexFile(ArchiveIndex& index) {
  return ReadIndex(index.path, index, kInstalledRecordSize);
}
bool ReadPackageIndexOfData(ArchiveIndex& index) {
  return ReadIndex(index.path + ".i", index, kPackageRecordSize);
}
bool ReadPackageIndexFile(ArchiveIndex& index) {
  return ReadIndex(index.path, index, kPackageRecordSize);
}

bool WriteArchiveEntries(const ArchiveIndex& package, const ArchiveIndex& installed) {
  std::ifstream packageData(PathOf(package.path), std::ios::binary);
  std::fstream installedData(PathOf(installed.path), std::ios::binary | std::ios::in | std::ios::out);
  std::fstream installedIndex(PathOf(installed.path + ".i"), std::ios::binary | std::ios::in | std::ios::out);
  if (!packageData || !installedData || !installedIndex) return false;

  // Everything that can be checked is checked before the first write: a package whose records point
  // outside its data, or that would move a resource beyond the 32-bit offsets, changes nothing.
  const std::uint64_t packageSize = SizeOf(package.path);
  const std::uint64_t installedSize = SizeOf(installed.path);
  std::vector<IndexRecord> records(
      installed.records.begin(),
      installed.records.begin() + std::min<std::size_t>(installed.count, installed.records.size()));
  const std::uint32_t count = static_cast<std::uint32_t>(records.size());
  std::uint64_t end = installedSize;
  for (const IndexRecord& r : package.records) {
    if (r.size > 0 && static_cast<std::uint64_t>(r.offset) + r.size > packageSize) return false;
    bool append = true;
    if (r.target < count) {
      const IndexRecord& i = records[r.target];
      if (i.offset != kNoLocalData && r.size <= i.size) {
        if (static_cast<std::uint64_t>(i.offset) + i.size > installedSize) return false;
        append = false;
      }
    }
    if (append) {
      if (end >= kNoLocalData) return false;
      end += r.size;
    }
  }

  std::vector<char> buffer;
  std::uint32_t appended = 0;
  for (const IndexRecord& r : package.records) {
    buffer.resize(r.size);
    packageData.seekg(r.offset);
    packageData.read(buffer.data(), static_cast<std::streamsize>(r.size));
    if (!packageData || packageData.gcount() != static_cast<std::streamsize>(r.size)) return false;

    IndexRecord* i = r.target < count ? &records[r.target] : nullptr;
    if (i && i->offset != kNoLocalData && r.size <= i->size) {
      installedData.seekp(i->offset);
      installedData.write(buffer.data(), static_cast<std::streamsize>(r.size));
      i->size = r.size;
      i->attr1 = r.attr1;
      i->attr2 = r.attr2;
      i->attr3 = r.attr3;
      i->attr4 = r.attr4;
      WriteFields(installedIndex, *i, 1);
    } else {
      // A resource without local data has no place to overwrite; it moves to the end like a larger one.
      installedData.seekp(0, std::ios::end);
      const std::int64_t at = installedData.tellp();
      installedData.write(buffer.data(), static_cast<std::streamsize>(r.size));
      IndexRecord moved = r;
      moved.offset = static_cast<std::uint32_t>(at);
      if (i) {
        moved.positions = i->positions;
        *i = moved;
        WriteFields(installedIndex, moved, 0);
      } else {
        // A new resource takes the next free number, whatever its target said.
        WriteRecord(installedIndex, AppendPosition(count, appended++), moved);
      }
    }
    if (!installedData || !installedIndex) return false;
  }
  installedData.flush();
  installedIndex.flush();
  return installedData.good() && installedIndex.good();
}

bool MarkIndexEntries(const wxString& installedIndexPath, const wxString& packageIndexPath) {
  if (!platform::FileExists(Utf8(installedIndexPath))) {
    if (!platform::CopyFile(Utf8(packageIndexPath), Utf8(installedIndexPath))) return false;
    ArchiveIndex copy;
    copy.path = installedIndexPath;
    if (!ReadInstalledIndexFile(copy)) return false;
    std::fstream index(PathOf(installedIndexPath), std::ios::binary | std::ios::in | std::ios::out);
    if (!index) return false;
    // Only the offsets change: the copy keeps sizes and attributes.
    for (const IndexRecord& r : copy.records) {
      unsigned char bytes[4];
      Put(bytes, kNoLocalData, 4);
      index.seekp(r.positions[0]);
      index.write(reinterpret_cast<const char*>(bytes), 4);
      if (!index) return false;
    }
    index.flush();
    return index.good();
  }
  if (!platform::FileExists(Utf8(packageIndexPath))) return false;

  ArchiveIndex package;
  package.path = packageIndexPath;
  ArchiveIndex installed;
  installed.path = installedIndexPath;
  if (!ReadPackageIndexFile(package) || !ReadInstalledIndexFile(installed)) return false;

  std::fstream index(PathOf(installedIndexPath), std::ios::binary | std::ios::in | std::ios::out);
  if (!index) return false;
  std::uint32_t appended = 0;
  for (const IndexRecord& r : package.records) {
    IndexRecord marked = r;
    marked.offset = kNoLocalData;
    if (r.target < installed.count) {
      WriteRecord(index, installed.records[r.target].positions[0], marked);
    } else {
      WriteRecord(index, AppendPosition(installed.count, appended++), marked);
    }
    if (!index) return false;
  }
  index.flush();
  return index.good();
}

bool ApplyArchivePatch(const wxString& packageIndexPath, const wxString& installedIndexPath, bool logErrors) {
  const int packageDot = packageIndexPath.Find('.', true);
  const int installedDot = installedIndexPath.Find('.', true);
  if (packageDot == wxNOT_FOUND || installedDot == wxNOT_FOUND) return false;
  const wxString packageData = packageIndexPath.Left(packageDot);
  const wxString installedData = installedIndexPath.Left(installedDot);

  if (!platform::FileExists(Utf8(installedData))) {
    // A new archive pair arrives whole.
    const bool copied = platform::CopyFile(Utf8(packageData), Utf8(installedData)) &&
                        platform::CopyFile(Utf8(packageIndexPath), Utf8(installedIndexPath));
    if (copied) return true;
    if (logErrors) {
      TARN_LOG_ERROR("  in pathList.xml %s may be config error! or %s file not exsited ", packageData,
                     packageIndexPath);
    }
    return false;
  }
  if (!platform::FileExists(Utf8(packageIndexPath))) {
    if (logErrors) TARN_LOG_ERROR("   %s file not exsited ", packageIndexPath);
    return false;
  }
  if (!platform::FileExists(Utf8(installedIndexPath))) {
    if (logErrors) TARN_LOG_ERROR(" %s file not exsited ", installedIndexPath);
    return false;
  }

  ArchiveIndex installed;
  installed.path = installedData;
  ArchiveIndex package;
  package.path = packageData;
  if (!ReadInstalledIndexOfData(installed) || !ReadPackageIndexOfData(package)) {
    if (logErrors) {
      TARN_LOG_ERROR(" %s file or %s file load error ,may be the file format wrong! ", installedIndexPath,
                     packageIndexPath);
    }
    return false;
  }
  if (!WriteArchiveEntries(package, installed)) {
    if (logErrors) {
      TARN_LOG_ERROR(" %s file patched from %s failed, the package data is damaged or the disk failed! ",
                     installedData, packageIndexPath);
    }
    return false;
  }
  return true;
}

}  // namespace launcher
