// Reading and patching the game's resource archive pairs (the layout is in common/formats/archive_index.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/formats/archive_index.h"
#include "launcher/update/install_journal.h"

namespace launcher {

// The record codec is the formats library's, shared with the operator tools.
using formats::DecodeIndexRecord;
using formats::EncodeIndexRecord;
using formats::IndexRecord;
using formats::InstalledRecordPosition;
using formats::kIndexHeaderSize;
using formats::kInstalledRecordSize;
using formats::kNoLocalData;
using formats::kPackageRecordSize;
namespace index_bytes = formats::index_bytes;

struct ArchiveIndex {
  std::string path;  // the data file or the index file itself, depending on the reader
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
  virtual const std::string& Path() const = 0;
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
  explicit LooseFile(std::string path) : path_(std::move(path)) {}
  const std::string& Path() const override { return path_; }
  bool Exists() override;
  std::optional<std::uint64_t> Size() override;
  std::optional<std::string> ReadAll() override;
  std::unique_ptr<InstallJournal::Source> Open(bool inOrder) override;
  bool InstallAs(InstallJournal& journal, const std::string& destination) override;

 private:
  std::string path_;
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
bool MarkIndexEntries(const std::string& installedIndexPath, const std::string& packageIndexPath,
                      InstallJournal& journal = InstallJournal::Direct());
bool MarkIndexEntries(const std::string& installedIndexPath, PackageFile& packageIndex,
                      InstallJournal& journal);

// One package n.dat.i against its installed counterpart. logErrors: write the run-log lines.
bool ApplyArchivePatch(const std::string& packageIndexPath, const std::string& installedIndexPath,
                       bool logErrors, InstallJournal& journal = InstallJournal::Direct());
// The same with the package's pair wherever it is.
bool ApplyArchivePatch(PackageFile& packageIndex, PackageFile& packageData,
                       const std::string& installedIndexPath, bool logErrors, InstallJournal& journal);

}  // namespace launcher
