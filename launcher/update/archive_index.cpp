#include "launcher/update/archive_index.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "launcher/core/run_log.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace launcher {
namespace {

fs::path PathOf(const std::string& s) {
  return fs::u8path(s);
}

using index_bytes::Put;

bool ParseIndex(const std::string& bytes, ArchiveIndex& index, std::uint32_t recordSize) {
  if (bytes.size() < kIndexHeaderSize) return false;
  const std::uint64_t count64 = (bytes.size() - kIndexHeaderSize) / recordSize;
  if (count64 > 0xFFFFFFFFu) return false;
  const std::uint32_t count = static_cast<std::uint32_t>(count64);
  const auto* records = reinterpret_cast<const unsigned char*>(bytes.data()) + kIndexHeaderSize;
  index.records.assign(count, IndexRecord());
  for (std::uint32_t i = 0; i < count; ++i) {
    index.records[i] = DecodeIndexRecord(records + static_cast<std::size_t>(i) * recordSize, recordSize);
  }
  index.count = count;
  return true;
}

bool ReadIndex(const std::string& indexPath, ArchiveIndex& index, std::uint32_t recordSize) {
  const std::optional<std::string> bytes = platform::ReadWholeFile(indexPath);
  return bytes && ParseIndex(*bytes, index, recordSize);
}

// Counts the whole records of an installed index without reading them: patching works on the index's
// bytes, so nothing in memory grows with the record count but those bytes.
bool MeasureInstalledIndex(const std::string& indexPath, ArchiveIndex& index) {
  std::error_code ec;
  const std::uintmax_t length = fs::file_size(PathOf(indexPath), ec);
  if (ec || length < kIndexHeaderSize) return false;
  const std::uint64_t count = (length - kIndexHeaderSize) / kInstalledRecordSize;
  if (count > 0xFFFFFFFFu) return false;
  index.records.clear();
  index.count = static_cast<std::uint32_t>(count);
  return true;
}

// The installed records a package changes, by number in rising order. Only these are read and held;
// the rest of the index is copied as it is when the new one is written.
class ChangedRecords {
 public:
  explicit ChangedRecords(std::vector<std::uint32_t> numbers) : numbers_(std::move(numbers)) {
    std::sort(numbers_.begin(), numbers_.end());
    numbers_.erase(std::unique(numbers_.begin(), numbers_.end()), numbers_.end());
    records_.resize(numbers_.size());
  }

  // Reads the records from the index file in one pass of large blocks.
  bool Read(const std::string& indexPath) {
    std::ifstream in(platform::NativePath(indexPath), std::ios::binary);
    // Also a check that the index can be read at all: it is copied only after the data is patched.
    if (!in) return false;
    std::vector<char> block(kIndexBlock);
    std::uint64_t at = 0;
    std::uint64_t size = 0;
    for (std::size_t k = 0; k < numbers_.size(); ++k) {
      const std::uint64_t position = InstalledRecordPosition(numbers_[k]);
      if (position < at || position + kInstalledRecordSize > at + size) {
        at = position;
        in.clear();
        in.seekg(static_cast<std::streamoff>(at));
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        size = static_cast<std::uint64_t>(in.gcount());
        if (size < kInstalledRecordSize) return false;
      }
      records_[k] = DecodeIndexRecord(reinterpret_cast<const unsigned char*>(block.data()) + (position - at),
                                      kInstalledRecordSize);
    }
    return true;
  }

  IndexRecord& operator[](std::uint32_t number) {
    return records_[std::lower_bound(numbers_.begin(), numbers_.end(), number) - numbers_.begin()];
  }

  // Copies the index at oldPath to file with these records in place of the old ones.
  bool CopyChanged(const std::string& oldPath, platform::WritableFile& file) const {
    std::ifstream in(platform::NativePath(oldPath), std::ios::binary);
    if (!in) return false;
    std::vector<char> block(kIndexBlock);
    std::uint64_t at = 0;
    std::size_t next = 0;
    for (;;) {
      in.read(block.data(), static_cast<std::streamsize>(block.size()));
      const std::uint64_t size = static_cast<std::uint64_t>(in.gcount());
      if (size == 0) break;
      for (std::size_t k = next; k < numbers_.size(); ++k) {
        const std::uint64_t position = InstalledRecordPosition(numbers_[k]);
        if (position >= at + size) break;
        unsigned char bytes[kInstalledRecordSize];
        EncodeIndexRecord(records_[k], kInstalledRecordSize, bytes);
        // A record may straddle two blocks.
        const std::uint64_t from = std::max(position, at);
        const std::uint64_t to = std::min(position + kInstalledRecordSize, at + size);
        std::memcpy(block.data() + (from - at), bytes + (from - position),
                    static_cast<std::size_t>(to - from));
        next = position + kInstalledRecordSize <= at + size ? k + 1 : k;
      }
      if (!file.WriteAt(at, block.data(), static_cast<std::size_t>(size))) return false;
      at += size;
    }
    return !in.bad();
  }

 private:
  static constexpr std::size_t kIndexBlock = std::size_t{1} << 20;
  std::vector<std::uint32_t> numbers_;
  std::vector<IndexRecord> records_;
};

// Sets bytes of an index held in memory; a position beyond its end grows it as a write beyond the end
// of a file would.
void PutBytes(std::string& index, std::int64_t position, const unsigned char* bytes, int size) {
  const std::size_t at = static_cast<std::size_t>(position);
  if (index.size() < at + size) index.resize(at + size, '\0');
  std::memcpy(&index[at], bytes, size);
}

// Sets a whole 20-byte record at position.
void SetRecord(std::string& index, std::int64_t position, const IndexRecord& r) {
  unsigned char bytes[kInstalledRecordSize];
  EncodeIndexRecord(r, kInstalledRecordSize, bytes);
  PutBytes(index, position, bytes, kInstalledRecordSize);
}

// New records go right after the last whole record, so trailing bytes of a damaged index cannot shift
// every record appended after them.
std::int64_t AppendPosition(std::uint32_t count, std::uint32_t appended) {
  return InstalledRecordPosition(count) + static_cast<std::int64_t>(appended) * kInstalledRecordSize;
}

// The changes to an installed data file, planned before any is made: which bytes of the package go
// where, in order. Runs inside the file's old length overwrite it; the rest grow it. Only positions are
// kept, never the package's bytes, and runs that continue one another in both files become one.
class DataPlan {
 public:
  explicit DataPlan(std::uint64_t length) : length_(length), end_(length) {}
  std::uint64_t end() const { return end_; }
  void Write(std::uint64_t offset, std::uint64_t from, std::uint64_t size) {
    const std::uint64_t inOld = offset < length_ ? std::min(size, length_ - offset) : 0;
    Add(offset, from, inOld);
    Add(offset + inOld, from + inOld, size - inOld);
    end_ = std::max(end_, offset + size);
  }
  std::uint64_t Append(std::uint64_t from, std::uint64_t size) {
    const std::uint64_t at = end_;
    Add(at, from, size);
    end_ += size;
    return at;
  }

  std::vector<InstallJournal::Copy> copies;

 private:
  void Add(std::uint64_t to, std::uint64_t from, std::uint64_t size) {
    if (size == 0) return;
    if (!copies.empty()) {
      InstallJournal::Copy& last = copies.back();
      // A run may not straddle the old length: one side is journalled as overwritten, the other not.
      const bool sameSide = (last.to < length_) == (to < length_);
      if (sameSide && last.to + last.size == to && last.from + last.size == from) {
        last.size += size;
        return;
      }
    }
    copies.push_back({to, from, size});
  }

  std::uint64_t length_;
  std::uint64_t end_;
};

std::uint64_t SizeOf(const std::string& path) {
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

bool LooseFile::Exists() {
  return platform::FileExists(path_);
}

std::optional<std::uint64_t> LooseFile::Size() {
  return platform::FileSize(path_);
}

std::optional<std::string> LooseFile::ReadAll() {
  return platform::ReadWholeFile(path_);
}

std::unique_ptr<InstallJournal::Source> LooseFile::Open(bool) {
  return InstallJournal::FileSource(path_);
}

bool LooseFile::InstallAs(InstallJournal& journal, const std::string& destination) {
  return journal.CopyFile(path_, destination);
}

bool WriteArchiveEntries(const ArchiveIndex& package, const ArchiveIndex& installed,
                         InstallJournal& journal) {
  LooseFile data(package.path);
  return WriteArchiveEntries(package.records, data, installed, journal);
}

bool WriteArchiveEntries(const std::vector<IndexRecord>& packageRecords, PackageFile& packageData,
                         const ArchiveIndex& installed, InstallJournal& journal) {
  const std::string& installedData = installed.path;
  const std::string installedIndexPath = installed.path + ".i";
  ArchiveIndex measured;
  if (!packageData.Exists() || !platform::FileExists(installedData) ||
      !MeasureInstalledIndex(installed.path + ".i", measured))
    return false;
  const std::optional<std::uint64_t> packageSize = packageData.Size();
  if (!packageSize) return false;
  const std::uint32_t count = std::min(installed.count, measured.count);

  // The whole patch is planned first: a package whose records point outside its data, or that would
  // move a resource beyond the 32-bit offsets, changes nothing. The plan holds where the package's bytes
  // go, not the bytes, which are copied in large blocks when the plan is carried out; of the installed
  // index only the records the package changes are held. So memory does not grow with the installed
  // archive, nor with the package's data.
  std::vector<std::uint32_t> targets;
  for (const IndexRecord& r : packageRecords) {
    if (r.target < count) targets.push_back(r.target);
  }
  ChangedRecords changed(std::move(targets));
  if (!changed.Read(installedIndexPath)) return false;
  std::vector<IndexRecord> added;

  DataPlan data(SizeOf(installed.path));
  for (const IndexRecord& r : packageRecords) {
    if (r.size > 0 && static_cast<std::uint64_t>(r.offset) + r.size > *packageSize) return false;

    const bool replaces = r.target < count;
    if (replaces && changed[r.target].offset != kNoLocalData && r.size <= changed[r.target].size) {
      IndexRecord& i = changed[r.target];
      if (static_cast<std::uint64_t>(i.offset) + i.size > data.end()) return false;
      data.Write(i.offset, r.offset, r.size);
      i.size = r.size;
      i.attr1 = r.attr1;
      i.attr2 = r.attr2;
      i.attr3 = r.attr3;
      i.attr4 = r.attr4;
    } else {
      // A resource without local data has no place to overwrite; it moves to the end like a larger one.
      if (data.end() >= kNoLocalData) return false;
      IndexRecord moved = r;
      moved.offset = static_cast<std::uint32_t>(data.Append(r.offset, r.size));
      // A new resource takes the next free number, whatever its target said.
      (replaces ? changed[r.target] : added.emplace_back()) = moved;
    }
  }

  // The data first: until the index points at them, the new bytes are not used. The package's bytes are
  // read in the order they lie in, so that a zip entry is decompressed once, straight into the archive.
  // The new index is the old one with the changed records, and the new ones right after its last whole
  // record.
  const std::unique_ptr<InstallJournal::Source> source =
      packageData.Open(InstallJournal::ReadsInOrder(data.copies));
  if (!source) return false;
  return journal.PatchFile(installedData, *source, data.copies) &&
         journal.WriteFileWith(installedIndexPath, [&](platform::WritableFile& file) {
           if (!changed.CopyChanged(installedIndexPath, file)) return false;
           std::string bytes;
           for (std::size_t k = 0; k < added.size(); ++k) {
             unsigned char record[kInstalledRecordSize];
             EncodeIndexRecord(added[k], kInstalledRecordSize, record);
             bytes.append(reinterpret_cast<const char*>(record), kInstalledRecordSize);
             if (bytes.size() >= (std::size_t{1} << 20) || k + 1 == added.size()) {
               const std::uint64_t first = k + 1 - bytes.size() / kInstalledRecordSize;
               if (!file.WriteAt(AppendPosition(count, static_cast<std::uint32_t>(first)), bytes.data(),
                                 bytes.size()))
                 return false;
               bytes.clear();
             }
           }
           return true;
         });
}

bool MarkIndexEntries(const std::string& installedIndexPath, const std::string& packageIndexPath,
                      InstallJournal& journal) {
  LooseFile package(packageIndexPath);
  return MarkIndexEntries(installedIndexPath, package, journal);
}

bool MarkIndexEntries(const std::string& installedIndexPath, PackageFile& packageIndex,
                      InstallJournal& journal) {
  const std::string& installedPath = installedIndexPath;
  if (!platform::FileExists(installedPath)) {
    // The package index arrives as the installed one, its records without local data. It is read with
    // the installed layout, as the copy would be.
    std::optional<std::string> index = packageIndex.ReadAll();
    if (!index || index->size() < kIndexHeaderSize) return false;
    const std::size_t count = (index->size() - kIndexHeaderSize) / kInstalledRecordSize;
    unsigned char none[4];
    Put(none, kNoLocalData, 4);
    for (std::size_t k = 0; k < count; ++k)
      PutBytes(*index, kIndexHeaderSize + static_cast<std::int64_t>(k) * kInstalledRecordSize, none, 4);
    return journal.WriteFile(installedPath, *index);
  }
  if (!packageIndex.Exists()) return false;

  ArchiveIndex package;
  package.path = packageIndex.Path();
  ArchiveIndex installed;
  installed.path = installedIndexPath;
  const std::optional<std::string> packageBytes = packageIndex.ReadAll();
  if (!packageBytes || !ParseIndex(*packageBytes, package, kPackageRecordSize) ||
      !MeasureInstalledIndex(installed.path, installed))
    return false;
  std::optional<std::string> index = platform::ReadWholeFile(installedPath);
  if (!index) return false;

  std::uint32_t appended = 0;
  for (const IndexRecord& r : package.records) {
    IndexRecord marked = r;
    marked.offset = kNoLocalData;
    if (r.target < installed.count) {
      SetRecord(*index, InstalledRecordPosition(r.target), marked);
    } else {
      SetRecord(*index, AppendPosition(installed.count, appended++), marked);
    }
  }
  return journal.WriteFile(installedPath, *index);
}

bool ApplyArchivePatch(const std::string& packageIndexPath, const std::string& installedIndexPath,
                       bool logErrors, InstallJournal& journal) {
  const std::size_t packageDot = packageIndexPath.rfind('.');
  if (packageDot == std::string::npos) return false;
  LooseFile index(packageIndexPath);
  LooseFile data(packageIndexPath.substr(0, packageDot));
  return ApplyArchivePatch(index, data, installedIndexPath, logErrors, journal);
}

bool ApplyArchivePatch(PackageFile& packageIndex, PackageFile& packageData,
                       const std::string& installedIndexPath, bool logErrors, InstallJournal& journal) {
  const std::size_t installedDot = installedIndexPath.rfind('.');
  if (installedDot == std::string::npos) return false;
  const std::string installedData = installedIndexPath.substr(0, installedDot);

  if (!platform::FileExists(installedData)) {
    // A new archive pair arrives whole.
    const bool copied =
        packageData.InstallAs(journal, installedData) && packageIndex.InstallAs(journal, installedIndexPath);
    if (copied) return true;
    if (logErrors) {
      TARN_LOG_ERROR("  in pathList.xml %s may be config error! or %s file not exsited ", packageData.Path(),
                     packageIndex.Path());
    }
    return false;
  }
  if (!packageIndex.Exists()) {
    if (logErrors) TARN_LOG_ERROR("   %s file not exsited ", packageIndex.Path());
    return false;
  }
  if (!platform::FileExists(installedIndexPath)) {
    if (logErrors) TARN_LOG_ERROR(" %s file not exsited ", installedIndexPath);
    return false;
  }

  ArchiveIndex installed;
  installed.path = installedData;
  ArchiveIndex package;
  package.path = packageData.Path();
  const std::optional<std::string> packageBytes = packageIndex.ReadAll();
  if (!MeasureInstalledIndex(installed.path + ".i", installed) || !packageBytes ||
      !ParseIndex(*packageBytes, package, kPackageRecordSize)) {
    if (logErrors) {
      TARN_LOG_ERROR(" %s file or %s file load error ,may be the file format wrong! ", installedIndexPath,
                     packageIndex.Path());
    }
    return false;
  }
  if (!WriteArchiveEntries(package.records, packageData, installed, journal)) {
    if (logErrors) {
      TARN_LOG_ERROR(" %s file patched from %s failed, the package data is damaged or the disk failed! ",
                     installedData, packageIndex.Path());
    }
    return false;
  }
  return true;
}

}  // namespace launcher
