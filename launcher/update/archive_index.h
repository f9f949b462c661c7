// The game's resource archives: numbered pairs of a data file n.dat and an index n.dat.i. An index has a
// 136-byte header that nobody reads, then little-endian records: 20 bytes in an installed index, 24 in
// a package index (the extra field names the installed record a package record replaces).
#pragma once

#include <wx/string.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "launcher/update/install_journal.h"

namespace launcher {

constexpr std::uint32_t kIndexHeaderSize = 136;
constexpr std::uint32_t kInstalledRecordSize = 20;
constexpr std::uint32_t kPackageRecordSize = 24;
// A record whose offset is this has no local data.
constexpr std::uint32_t kNoLocalData = 0xFFFFFFFFu;

struct IndexRecord {
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
  std::uint16_t attr1 = 0;
  std::uint16_t attr2 = 0;
  std::uint32_t attr3 = 0;
  std::uint32_t attr4 = 0;
  std::uint32_t target = 0;  // package records only
};

// One record as an index stores it: little-endian fields in the order above, the target only in
// package records (recordSize kPackageRecordSize). Inline, so that the operator tools that write
// indexes share it without linking the launcher.
namespace index_bytes {
inline std::uint32_t Get(const unsigned char* p, int size) {
  std::uint32_t v = 0;
  for (int i = size - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}
inline void Put(unsigned char* p, std::uint32_t v, int size) {
  for (int i = 0; i < size; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
}  // namespace index_bytes

inline IndexRecord DecodeIndexRecord(const unsigned char* p, std::uint32_t recordSize) {
  using index_bytes::Get;
  IndexRecord r;
  r.offset = Get(p + 0, 4);
  r.size = Get(p + 4, 4);
  r.attr1 = static_cast<std::uint16_t>(Get(p + 8, 2));
  r.attr2 = static_cast<std::uint16_t>(Get(p + 10, 2));
  r.attr3 = Get(p + 12, 4);
  r.attr4 = Get(p + 16, 4);
  if (recordSize == kPackageRecordSize) r.target = Get(p + 20, 4);
  return r;
}

inline void EncodeIndexRecord(const IndexRecord& r, std::uint32_t recordSize, unsigned char* p) {
  using index_bytes::Put;
  Put(p + 0, r.offset, 4);
  Put(p + 4, r.size, 4);
  Put(p + 8, r.attr1, 2);
  Put(p + 10, r.attr2, 2);
  Put(p + 12, r.attr3, 4);
  Put(p + 16, r.attr4, 4);
  if (recordSize == kPackageRecordSize) Put(p + 20, r.target, 4);
}

// Where installed record number n begins in its index file.
constexpr std::int64_t InstalledRecordPosition(std::uint32_t n) {
  return kIndexHeaderSize + static_cast<std::int64_t>(n) * kInstalledRecordSize;
}

struct ArchiveIndex {
  wxString path;  // the data file or the index file itself, depending on the reader
  std::vector<IndexRecord> records;
  std::uint32_t count = 0;
};

// The four readers. "OfData": path is the data file and the index is path + ".i"; "File": path is the
// index itself. False when the index cannot be opened, has no full header, or a record cannot be read.
bool ReadInstalledIndexOfData(ArchiveIndex& index);
bool ReadInstalledIndexFile(ArchiveIndex& index);
bool ReadPackageIndexOfData(ArchiveIndex& index);
bool ReadPackageIndexFile(ArchiveIndex& index);

// A file of a package as the functions below take it: a file of an unpacked package, or an entry of the
// package's zip that is decompressed as it is read, so that its bytes go straight to their place.
class PackageFile {
 public:
  virtual ~PackageFile() = default;
  // Its path, or the path it would have unpacked, for log lines.
  virtual const wxString& Path() const = 0;
  virtual bool Exists() = 0;
  virtual std::optional<std::uint64_t> Size() = 0;
  // The whole file, for an index; nullopt when it cannot be read.
  virtual std::optional<std::string> ReadAll() = 0;
  // Its bytes as the source of a patch. inOrder: the patch reads them front to back, as a source that
  // only goes forward can be read; otherwise such a source is first put on the disk. Null on failure.
  virtual std::unique_ptr<InstallJournal::Source> Open(bool inOrder) = 0;
  // Puts the whole file at destination, as a new or replacing file.
  virtual bool InstallAs(InstallJournal& journal, const std::string& destination) = 0;
};

// A file on the disk as a package file; installed as a copy.
class LooseFile : public PackageFile {
 public:
  explicit LooseFile(const wxString& path) : path_(path) {}
  const wxString& Path() const override { return path_; }
  bool Exists() override;
  std::optional<std::uint64_t> Size() override;
  std::optional<std::string> ReadAll() override;
  std::unique_ptr<InstallJournal::Source> Open(bool inOrder) override;
  bool InstallAs(InstallJournal& journal, const std::string& destination) override;

 private:
  wxString path_;
};

// The changes below go through journal, which keeps what undoes them; error() there says which file
// failed and why.

// Writes the package's resources into the installed pair. Both paths are data files; of installed only
// the path and the record count are used, its records are read from the index file itself. False when a file
// does not open, a record points outside its data file, or a read or write fails. The whole patch is
// planned before the first write, so a bad package changes nothing; the data file is patched in place
// and the new index replaces the old one in one step.
bool WriteArchiveEntries(const ArchiveIndex& package, const ArchiveIndex& installed,
                         InstallJournal& journal = InstallJournal::Direct());

// The same with the package's records from its index, and its data wherever it is.
bool WriteArchiveEntries(const std::vector<IndexRecord>& package, PackageFile& packageData,
                         const ArchiveIndex& installed, InstallJournal& journal);

// An index-only update: the package records mark their installed counterparts as having no local data.
bool MarkIndexEntries(const wxString& installedIndexPath, const wxString& packageIndexPath,
                      InstallJournal& journal = InstallJournal::Direct());
bool MarkIndexEntries(const wxString& installedIndexPath, PackageFile& packageIndex, InstallJournal& journal);

// One package n.dat.i against its installed counterpart. logErrors: write the run-log lines.
bool ApplyArchivePatch(const wxString& packageIndexPath, const wxString& installedIndexPath, bool logErrors,
                       InstallJournal& journal = InstallJournal::Direct());
// The same with the package's pair wherever it is.
bool ApplyArchivePatch(PackageFile& packageIndex, PackageFile& packageData,
                       const wxString& installedIndexPath, bool logErrors, InstallJournal& journal);

}  // namespace launcher
