// The update engine: the update thread with its folder lock, version check, phase limits and repair
// passes; it hands the patch library's notifications to its patch installer.
#pragma once

#include <wx/string.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "common/trust/trusted_keys.h"
#include "launcher/transfer/patch_library_client.h"
#include "launcher/update/game_repair.h"
#include "launcher/update/install_tree.h"
#include "launcher/update/patch_installer.h"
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

  // The keys this launcher trusts to sign its updates, read at the first check. In signed mode only
  // what they signed is installed.
  trust::TrustedKeys keys;
  // Why the last check or session was refused as not the operator's, or found the disk full (empty
  // when neither): no retry can help this run, so the update ends and the player may play.
  wxString refusal;

  // Puts a package's files in place; the main window sets its game folder, log switch and progress.
  PackageInstaller installer;
  // Installs what the sessions download, and recovers at start what a crash interrupted.
  PatchInstaller patches{{instanceDir, logEnabled, view, keys.signedMode, updatePending, installer}};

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

  // Reads the keys and says in run.log how updates are trusted; once per run of the thread.
  void LoadKeys();
  // After a failed LoadManifest or RunPatches: the library's refusal, logged and kept in refusal.
  bool TakeRefusal(PatchLibraryClient& client);
  // After a failed LoadManifest or RunPatches: when the library found the disk full, run.log names the
  // file, the player is told how much space the update needs, and the reason is kept in refusal, so
  // that the update ends as on a refusal: the network is not at fault, and no pass can do better before
  // the player frees space. False when the failure was another.
  bool TakeDiskFull(PatchLibraryClient& client);
  bool keysLoaded_ = false;
  void Pause() const;
  bool WaitForGo() const;
  bool AnyAddressAnswers() const;
  // Waits the back-off after failures tries that found no server, counting down in the strip. False
  // when the launcher closes first.
  bool WaitWhileAway(int failures);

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
};

}  // namespace launcher
