// Applies an unpacked update package to the game folder: files are copied over the installed ones,
// the numbered resource archives are patched in place, other indexes get index-only updates, and
// del.lst names files to remove. The main window owns one PackageInstaller and delegates to it.
#pragma once

#include <wx/string.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "launcher/update/install_journal.h"

namespace launcher {

class PackageInstaller {
 public:
  // The game folder; ends with the separator.
  wxString instanceDir;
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
  bool InstallTree(const wxString& folder, const wxString& topFolder, bool treeFlag);

  // Removes the game files a deletion list names. Names that are absolute or leave the game folder are
  // skipped; the list ends at its end or at a read failure. False when a named file could not be removed.
  bool ApplyDeletionList(const wxString& listPath);

  // The percentage shown for the current counters; 100 when there is nothing to install.
  float ProgressPercent() const;

 private:
  void AddSize(const wxString& path);
  InstallJournal& Journal() { return journal ? *journal : InstallJournal::Direct(); }
  bool Failed(const wxString& fallback);
};

// Size of an existing file as 32 bits (0xFFFFFFFF from 4 GiB on); 1 for anything that cannot be
// measured, with an error line when logErrors is set.
std::uint32_t FileSizeOf(const wxString& path, bool logErrors);
// Logs when a run log is open.
std::uint32_t FileSizeOf(const wxString& path);

// Copies a file or a whole folder, as the shell's silent copy does.
bool CopyPath(const wxString& source, const wxString& destination);

// Module files that may be locked by a running game or service: failing to replace one of them does
// not fail an installation. Lower case.
const std::vector<std::string>& LockedModuleNames();
// The two files of the game-protection component (both also in LockedModuleNames).
const std::vector<std::string>& ProtectionFileNames();

}  // namespace launcher
