// Applies an unpacked update package to the game folder: files are copied over the installed ones,
// the numbered resource archives are patched in place, other indexes get index-only updates, and
// del.lst names files to remove. The main window owns one PackageInstaller and delegates to it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "launcher/update/install_journal.h"

namespace launcher {

class PackageFile;
class ZipPackage;

class PackageInstaller {
 public:
  // The game folder; ends with the separator.
  std::string instanceDir;
  // Run-log lines are written only when this is set (the main window has a run log).
  bool logEnabled = false;
  // Progress of the package being installed; the caller sets both before InstallTree.
  std::uint32_t installTotalBytes = 0;
  std::uint32_t installDoneBytes = 0;
  // Called after every processed entry with the percentage done (0 to 100).
  std::function<void(float percent)> onProgress;
  // Called before a file of the game-protection component is replaced.
  std::function<void()> stopProtection;
  // The transaction the changes go through; null: they are made directly.
  InstallJournal* journal = nullptr;
  // After a failed InstallTree: which file failed and why, and the system's error code.
  std::string lastError;
  int lastErrorCode = 0;

  // Walks folder (topFolder is the package's top folder, equal to folder at the first call) and applies
  // every entry. treeFlag: a ".tre" package, whose indexes are copied as plain files. Plain files are
  // moved out of folder into place (the unpacked package is thrown away afterwards). False at the first
  // entry that failed; the rest stays unapplied.
  bool InstallTree(const std::string& folder, const std::string& topFolder, bool treeFlag);

  // Installs an update package straight from its zip: each file is decompressed into its new file, and
  // each archive record into the installed archive, under the journal, with no unpacked copy. Entries
  // are dispatched as InstallTree dispatches the files of the unpacked package, in the zip's order;
  // unpackedFolder is where the package would be unpacked: log lines name entries as files there, and
  // archive data that a patch must read out of order is put there first. False at the first entry that
  // failed.
  bool InstallPackage(ZipPackage& zip, const std::string& unpackedFolder);
  // After a failed InstallPackage: the entry whose bytes could not be read from the package or written
  // to their place, and why; empty when the failure was another.
  std::string failedEntry;
  std::string failedEntryError;

  // Removes the game files a deletion list names. Names that are absolute or leave the game folder are
  // skipped; the list ends at its end or at a read failure. False when a named file could not be removed.
  bool ApplyDeletionList(const std::string& listPath);

  // The percentage shown for the current counters; 100 when there is nothing to install.
  float ProgressPercent() const;

 private:
  void AddSize(const std::string& path);
  void AddBytes(std::uint64_t bytes);
  // One file of a package, dispatched on the ending of lower, its lower-cased path in the package.
  // data: the numbered data file beside an index; place: puts an ordinary file at destination.
  bool ApplyFile(PackageFile& file, PackageFile* data, const std::string& lower,
                 const std::string& destination, bool treeFlag, const std::function<bool()>& place);
  bool ApplyDeletionList(const std::function<int()>& next);
  InstallJournal& Journal() { return journal ? *journal : InstallJournal::Direct(); }
  bool Failed(const std::string& fallback);
};

// Size of an existing file as 32 bits (0xFFFFFFFF from 4 GiB on); 1 for anything that cannot be
// measured, with an error line when logErrors is set.
std::uint32_t FileSizeOf(const std::string& path, bool logErrors);
// Logs when a run log is open.
std::uint32_t FileSizeOf(const std::string& path);

// Module files that may be locked by a running game or service: failing to replace one of them does
// not fail an installation. Lower case.
const std::vector<std::string>& LockedModuleNames();
// The two files of the game-protection component (both also in LockedModuleNames).
const std::vector<std::string>& ProtectionFileNames();

}  // namespace launcher
