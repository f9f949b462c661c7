// The installation of what the patch library downloads in a session: each package goes into the game
// folder under the install journal (the packages of one patch are one transaction, committed with the
// version they reach), each patch's versions are recorded at its end, and a launcher package is handed
// to the updater program. At start it finishes or undoes what a crash interrupted.
#pragma once

#include <wx/string.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "launcher/update/install_journal.h"
#include "launcher/update/install_tree.h"
#include "launcher/update/launcher_handover.h"

namespace launcher {

class UpdateView;
class ZipPackage;

// What a patch installer works with. The update engine's owner sets them after the engine is made, so
// the installer reads them where they are, at each use.
struct PatchInstallSettings {
  const std::string& gameDir;  // UTF-8, ends with the separator
  const bool& logEnabled;
  UpdateView* const& view;  // null: there is nobody to tell
  // Updates are signed: only a launcher patch entry may bring the updater program.
  const bool& signedMode;
  // The main window's flag that an update is under way; cleared when an installation fails and when
  // the session ends.
  std::atomic<bool>& updatePending;
  // Puts a package's files in place; the engine's owner sets its game folder, log switch and progress.
  PackageInstaller& packages;
};

class PatchInstaller {
 public:
  explicit PatchInstaller(const PatchInstallSettings& settings);

  // At start, before the version check: finishes or undoes an installation that a crash interrupted and
  // removes stray temporary files. False when the game folder could not be brought back to a version.
  bool RecoverInstallation();
  // A launcher package counts as installed only once the updater program has put its files in place.
  // At start: a hand-over that a kill or a failed updater left unfinished is run again (false: the
  // launcher quits for the updater), one that is done has its launcher version recorded.
  bool FinishLauncherHandover();

  // The library's notifications. A downloaded file of the patch: a package is installed (or handed to
  // the updater program) and then removed with its unpacked folder.
  void HandleFile(const std::string& path, bool repair, bool launcherPatch);
  // A patch is complete at version reached (the launcher's when launcherPatch): its transaction is
  // committed and the version recorded.
  void HandlePatch(const wxString& reached, bool launcherPatch);
  // The session has ended.
  void HandleEnd();

  // Undoes the packages of a patch whose session ended before the patch was complete.
  void AbandonInstallation();
  // True once an installation of this run failed: no later version is recorded.
  bool installFailed() const { return installFailed_; }
  // Tells the player that the disk is full and how many bytes the update needs; once a run.
  void ShowDiskFull(std::uint64_t neededBytes);

  // A launcher package unpacked for the updater program, and its record.
  LauncherHandover handover;

 private:
  // The parts of HandleFile, in their order. False when the installation failed (and was reported) or
  // the package went to the updater program, so that nothing is cleaned up after it.
  bool DownloadArrived(const std::string& path);
  bool InstallPackageFile(const std::string& path, bool update, bool tree, bool repair, bool launcherPatch);
  bool UnpackPackage(const std::string& packagePath, const std::string& folder);
  // A package that holds the updater program: kept for it (a repair takes only the protection files).
  void TakeLauncherPackage(const std::string& path, const std::string& folder, bool repair,
                           bool launcherPatch);
  bool BeginPatchTransaction(std::uint64_t neededBytes);
  // zip: the package when it is installed straight from it, else null and folder holds it unpacked.
  bool InstallIntoGame(const std::string& path, std::unique_ptr<ZipPackage>& zip, const std::string& folder,
                       bool tree, std::uint64_t neededBytes);
  void DropPackageWhenDiskFull(int errorCode, const std::string& path, std::unique_ptr<ZipPackage>& zip,
                               const std::string& folder);
  void RemoveInstalledPackage(const std::string& path);
  void InstallFailed();
  // run.log gets detail and then logLine, the player message and then detail. detail is the journal's
  // or the installer's account of the failure, which names files as the system gave them, not always in
  // UTF-8: it is converted apart, so that such a name costs only itself.
  void InstallFailed(const std::string& logLine, const std::string& message, int errorCode,
                     std::uint64_t neededBytes, const std::string& detail = std::string());
  bool RecordVersions(const wxString& version, const wxString& launcherVersion);
  // True for the game folder's temp folder or a folder inside it, links resolved.
  bool InTempArea(const std::string& folder) const;
  // Where a package is unpacked: beside it when it lies in the temp area (the folder without its
  // extension), else a folder of ours in the temp area; create: make room for it. Empty on failure.
  std::string UnpackFolderFor(const std::string& path, bool create = true) const;
  // Starts the updater program and quits.
  void StartUpdater();

  const std::string& gameDir_;
  const bool& logEnabled_;
  UpdateView* const& view_;
  const bool& signedMode_;
  std::atomic<bool>& updatePending_;
  PackageInstaller& packages_;
  std::unique_ptr<InstallJournal> journal_;  // the transaction of the patch being installed
  bool installFailed_ = false;
  int unpackErrorCode_ = 0;
  // The space the package being unpacked takes, as its entries list it.
  std::uint64_t unpackListedBytes_ = 0;
  bool toldDiskFull_ = false;
};

// Bytes as the player reads the space a full disk lacks: whole MB, rounded up, at least 1.
std::uint64_t WholeMiB(std::uint64_t bytes);

// Ends every process whose executable or first argument has the file name name. False only when the
// process table cannot be read. wait: sleep 500 ms after ending at least one.
bool KillProcessesByName(const std::string& name, bool wait);

}  // namespace launcher
