// The update engine: the update thread with its version check and phase limits, and the handling of
// the patch library's notifications (unpacking, ending the game client, installing, recording
// versions, handing over to the updater program).
#pragma once

#include <wx/string.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/trust/trusted_keys.h"
#include "launcher/transfer/patch_library_client.h"
#include "launcher/update/game_repair.h"
#include "launcher/update/install_tree.h"
#include "launcher/update/launcher_handover.h"
#include "launcher/update/progress_meter.h"

namespace launcher {

// How far a download is, as the player reads it at a glance.
struct DownloadProgress {
  int fileNumber = 0;  // from 1
  int fileCount = 0;
  double doneBytes = 0;   // of the whole update
  double totalBytes = 0;  // 0 when the manifest announces no sizes
  double bytesPerSecond = 0;
  double secondsLeft = -1;  // negative when unknown
  wxString targetVersion;
  // Nothing has arrived for a few seconds: the launcher waits for the server.
  bool waiting = false;
  // What the bar shows: of the whole update when its size is known, else of the file.
  float percent = 0;
};

// What the engine shows in the windows. The main window implements it by posting every call to the UI
// thread (the engine runs on the update thread); tests record the calls.
class UpdateView {
 public:
  enum class EnterGameState { kEnable, kDisable, kEnableIfServerChosen };
  // What the engine is doing, in the player's terms. kDownloading and kInstalling are reported per
  // file; the percentages come through SetUpdateProgress.
  enum class Activity {
    kConnecting,
    kRetrying,
    kDownloading,
    kInstalling,
    kUpToDate,
    kGaveUp,
    kOtherLauncher
  };

  virtual ~UpdateView() = default;
  virtual void SetEnterGame(EnterGameState state) = 0;
  virtual void SetUpdateProgress(float percent) = 0;
  // The bar full after a completed check (ProgressCtrl at 100, marker at the end; the text stays).
  virtual void ShowCheckCompleted() = 0;
  virtual void ShowVersion(const wxString& version) = 0;
  virtual void ShowActivity(Activity) {}
  // No update address answers: the player may play, and the next try comes in seconds (counted down
  // once a second while the launcher waits).
  virtual void ShowServerAway(unsigned secondsToNextTry) { (void)secondsToNextTry; }
  // A download of the update under way; sent a few times a second at most.
  virtual void ShowDownload(const DownloadProgress& progress) { (void)progress; }
  // A check and repair of the game files under way, and its end (RepairProgress::Stage kDone or
  // kFailed); sent a few times a second at most.
  virtual void ShowRepair(const RepairProgress& progress) { (void)progress; }
  // Ends the launcher's message loop.
  virtual void Quit() = 0;
  // Tells the player that the update could not be installed. Waits until the message is closed.
  virtual void ShowInstallError(const wxString& text);
};

class UpdateEngine {
 public:
  UpdateEngine();
  ~UpdateEngine();

  // Set by the main window before the thread starts.
  std::string instanceDir;  // UTF-8, ends with the separator
  bool logEnabled = false;
  wxString updateVersionUrl1;
  wxString updateVersionUrl2;
  UpdateView* view = nullptr;

  // Shared with the main window.
  std::atomic<bool> updatePending{false};
  std::atomic<bool> updateGo{false};
  std::atomic<std::uint32_t> prepareTick{0};

  // The process's patch-library client while a check or session runs; null otherwise.
  std::atomic<PatchLibraryClient*> patchClient{nullptr};

  // Limits of the two phases, and the pause between failed passes so that a dead update server does not
  // keep a core busy and flood run.log.
  std::uint32_t phaseLimitMs = 360000;
  unsigned retryPauseMs = 1000;
  // Loads the patch library into the client; tests bind a scripted patch object instead.
  std::function<bool(PatchLibraryClient&)> loadLibrary;
  // Whether the server of an update address answers at all (a connection within a few seconds).
  std::function<bool(const wxString& url)> serverAnswers;

  // The update thread's whole life: waits for updateGo, then checks and updates until one of the end
  // states; then serves the player's requests for a repair until the launcher tears down.
  void RunThread();
  // One pass: under the folder's lock, recovery, the version check and any due update, and then the
  // repair when one is asked for. Returns early when the launcher tears down.
  void RunUpdate();
  // After RunThread: waits for repair requests and runs a pass for each, until the launcher tears down.
  void ServeRepairs();
  // Set to check and mend the game files after the next version check and any due update (the settings
  // window's button, the --repair option); the update thread takes it.
  std::atomic<bool> repairRequested{false};
  // Finds the release of the installed version in the loaded manifest; tests bind their own.
  std::function<bool(PatchLibraryClient&, const wxString& version, ReleaseSource*)> findRelease;
  bool CheckVersion();

  // Handler of the library's notifications (LivePatchNotify) and the transfer progress function.
  static void OnPatchNotify(const wchar_t* path, int done, int total, bool complete, void* notifyData,
                            bool launcherPatch, bool repair);
  // The handler the library is given: tells the view that a downloaded file is being installed and
  // that the next download follows, around OnPatchNotify.
  static void OnSessionNotify(const wchar_t* path, int done, int total, bool complete, void* notifyData,
                              bool launcherPatch, bool repair);
  // Moves the progress bar; returns non-zero, ending the transfer, once the phase has run out or the
  // launcher is closing.
  static int OnTransferProgress(void* clientData, double downloadTotal, double downloadNow,
                                double uploadTotal, double uploadNow);
  // More than phaseLimitMs since the start of the current phase.
  bool PhaseExpired() const;

  bool UnpackPackage(const std::string& folder, bool treeFlag);
  bool UnpackPackage(const std::string& packagePath, const std::string& folder);

  // At start, before the version check: finishes or undoes an installation that a crash interrupted and
  // removes stray temporary files. False when the game folder could not be brought back to a version.
  bool RecoverInstallation();
  // Undoes the packages of a patch whose session ended before the patch was complete.
  void AbandonInstallation();
  // True once an installation of this run failed: no later version is recorded.
  bool installFailed() const { return installFailed_; }

  // The keys this launcher trusts to sign its updates, read at the first check. In signed mode only
  // what they signed is installed.
  trust::TrustedKeys keys;
  // Why the last check or session was refused as not the operator's, or found the disk full (empty
  // when neither): no retry can help this run, so the update ends and the player may play.
  wxString refusal;

  // Installation state for one patch session, handed on from one package's notifications to the next.
  PackageInstaller installer;
  // A launcher package unpacked for the updater program, and its record.
  LauncherHandover handover{instanceDir, logEnabled};

  // A launcher package counts as installed only once the updater program has put its files in place.
  // At start: a hand-over that a kill or a failed updater left unfinished is run again (false: the
  // launcher quits for the updater), one that is done has its launcher version recorded.
  bool FinishLauncherHandover();

  // The lock file that one launcher at a time holds on its game folder while it recovers, installs and
  // records versions.
  static constexpr const char* kLockFileName = "update.lock";
  // Takes the folder's lock, waiting while another launcher holds it (the player is told, and may not
  // play a folder that is being changed). False when the launcher closes first.
  bool LockFolder();
  // Ends this launcher's hold on the folder.
  void UnlockFolder() { folderLock_.Unlock(); }

 private:
  enum class Phase { kChecking, kUpdating };
  // How a pass ended: the folder at the announced version (up to date, or updated), or not.
  enum class Ended { kStopped, kAtVersion, kNotUpdated };
  Ended UpdateUnderLock();
  // Checks the game files against the release of the installed version and mends them; the folder's
  // lock is held. updated: the pass brought the folder to the announced version.
  void RepairUnderLock(bool updated);
  // Gives up the update: the player may play the version that is installed.
  Ended GiveUp();

  // A downloaded file of the patch: a package is installed (or handed to the updater program) and then
  // removed with its unpacked folder.
  void HandleFile(const std::string& path, bool repair, bool launcherPatch);
  // The parts of HandleFile, in their order. False when the installation failed (and was reported) or
  // the package went to the updater program, so that nothing is cleaned up after it.
  bool DownloadArrived(const std::string& path);
  bool InstallPackageFile(const std::string& path, bool update, bool tree, bool repair, bool launcherPatch);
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
  // Reads the keys and says in run.log how updates are trusted; once per run of the thread.
  void LoadKeys();
  // After a failed LoadManifest or RunPatches: the library's refusal, logged and kept in refusal.
  bool TakeRefusal(PatchLibraryClient& client);
  // After a failed LoadManifest or RunPatches: when the library found the disk full, run.log names the
  // file, the player is told how much space the update needs, and the reason is kept in refusal, so
  // that the update ends as on a refusal. False when the failure was another.
  bool TakeDiskFull(PatchLibraryClient& client);
  // Tells the player that the disk is full and how many bytes the update needs; once a run.
  void ShowDiskFull(std::uint64_t neededBytes);
  bool keysLoaded_ = false;
  void HandlePatch(PatchLibraryClient* client, bool launcherPatch);
  void HandleEnd();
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
  void Pause() const;
  bool WaitForGo() const;
  bool AnyAddressAnswers() const;
  // Waits the back-off after failures tries that found no server, counting down in the strip. False
  // when the launcher closes first.
  bool WaitWhileAway(int failures);

  // Starts the updater program and quits.
  void StartUpdater();

  // The session's extent as the library reports it, turned into what the player reads.
  void ReportSession(const LivePatchProgress& session, double fileTotal, double fileNow);

  platform::FileLock folderLock_;
  ProgressMeter meter_;
  int meterFile_ = 0;
  double meterFileBytes_ = 0;  // of meterFile_, as last reported
  std::uint32_t lastShownTick_ = 0;
  bool lastShownWaiting_ = false;
  wxString targetVersion_;
  // Checks in a row that found no update server at all.
  int awayTries_ = 0;
  Phase phase_ = Phase::kChecking;
  std::unique_ptr<InstallJournal> journal_;  // the transaction of the patch being installed
  bool installFailed_ = false;
  int unpackErrorCode_ = 0;
  // The space the package being unpacked takes, as its entries list it.
  std::uint64_t unpackListedBytes_ = 0;
  bool toldDiskFull_ = false;
};

// The player's message for a full disk: the space needed in MB (rounded up, at least 1) and the version
// the game stays at.
wxString DiskFullMessage(std::uint64_t neededBytes);

// Ends every process whose executable or first argument has the file name name. False only when the
// process table cannot be read. wait: sleep 500 ms after ending at least one.
bool KillProcessesByName(const std::string& name, bool wait);

}  // namespace launcher
