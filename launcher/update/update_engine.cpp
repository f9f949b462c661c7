#include "launcher/update/update_engine.h"

#include <wx/log.h>

#include <algorithm>
#include <cerrno>
#include <cwchar>

#include "common/download/backoff.h"
#include "common/download/reachability.h"
#include "launcher/core/config.h"
#include "launcher/core/run_log.h"
#include "launcher/core/shared_state.h"
#include "launcher/core/text.h"
#include "launcher/update/engine_registry.h"
#include "platform/platform.h"
#include "tidemend/protection_files.h"

namespace launcher {
namespace {

bool Elapsed(std::uint32_t since, std::uint32_t limit) {
  return static_cast<std::uint32_t>(platform::TickCount() - since) > limit;
}

}  // namespace

// A server that does not accept a connection within this long counts as away.
constexpr long kAnswerSeconds = 3;

UpdateEngine::UpdateEngine()
    : loadLibrary([](PatchLibraryClient& c) { return c.Load(); }),
      serverAnswers([](const wxString& url) { return ServerAnswers(url, kAnswerSeconds); }),
      findRelease([](PatchLibraryClient& c, const wxString& version, ReleaseSource* source) {
        LiveRelease release;
        if (!c.FindRelease(version, &release)) return false;
        source->version = Utf8(release.version);
        source->indexUrl = Utf8(release.indexUrl);
        source->indexSha256 = Utf8(release.indexSha256);
        source->storeUrl = Utf8(release.storeUrl);
        return true;
      }) {
  prepareTick = platform::TickCount();
}

UpdateEngine::~UpdateEngine() {
  UnregisterEngine(this);
}

void UpdateView::ShowInstallError(const wxString& text) {
  platform::ShowMessage("错误", Utf8(text));
}

void UpdateEngine::Pause() const {
  for (unsigned waited = 0; waited < retryPauseMs && !StopRequested(); waited += 20)
    platform::SleepMs(std::min(20u, retryPauseMs - waited));
}

bool UpdateEngine::AnyAddressAnswers() const {
  if (serverAnswers(updateVersionUrl1)) return true;
  return !updateVersionUrl2.empty() && serverAnswers(updateVersionUrl2);
}

bool UpdateEngine::WaitWhileAway(int failures) {
  const std::uint32_t delay = RetryDelayMs(CurrentBackoff(), failures, BackoffRandom());
  const std::uint32_t start = platform::TickCount();
  unsigned shown = ~0u;
  while (!StopRequested()) {
    const std::uint32_t waited = platform::TickCount() - start;
    if (waited >= delay) return true;
    const unsigned left = (delay - waited + 999) / 1000;
    if (left != shown) view->ShowServerAway(shown = left);
    platform::SleepMs(std::min<std::uint32_t>(50, delay - waited));
  }
  return false;
}

bool UpdateEngine::WaitForGo() const {
  while (!updateGo && !StopRequested()) platform::SleepMs(20);
  return !StopRequested();
}

void UpdateEngine::LoadKeys() {
  if (keysLoaded_) return;
  keysLoaded_ = true;
  keys = trust::LoadTrustedKeys(instanceDir);
  if (!logEnabled) return;
  for (const std::string& problem : keys.problems) TARN_LOG_ERROR(" %s", problem);
  if (!keys.signedMode) {
    TARN_LOG_MESSAGE(" updates are not signed: no trusted key in the build or in %s", trust::kKeysFileName);
  } else {
    TARN_LOG_MESSAGE(" updates are signed: %u trusted keys (%s)", static_cast<unsigned>(keys.keys.size()),
                     keys.source);
  }
}

bool UpdateEngine::TakeRefusal(PatchLibraryClient& client) {
  if (!client.patch) return false;
  const std::wstring status(client.patch->m_szStatus);
  const std::wstring prefix(kRefusedStatusPrefix);
  if (status.compare(0, prefix.size(), prefix) != 0) return false;
  refusal = wxString(status.substr(prefix.size()));
  if (logEnabled) TARN_LOG_ERROR(" update refused, nothing of it is installed: %s", refusal);
  return true;
}

bool UpdateEngine::TakeDiskFull(PatchLibraryClient& client) {
  if (!client.patch) return false;
  const std::wstring status(client.patch->m_szStatus);
  const std::wstring prefix(kDiskFullStatusPrefix);
  if (status.compare(0, prefix.size(), prefix) != 0) return false;
  // "<bytes> <path>"
  const wchar_t* const rest = status.c_str() + prefix.size();
  wchar_t* end = nullptr;
  const std::uint64_t needed = std::wcstoull(rest, &end, 10);
  const wxString path(end && *end == L' ' ? end + 1 : L"");
  refusal = wxString(status);
  if (logEnabled) {
    TARN_LOG_ERROR(" %s cannot be written: %s; the update needs about %llu MB free", path,
                   platform::ErrorText(ENOSPC), static_cast<unsigned long long>(WholeMiB(needed)));
  }
  patches.ShowDiskFull(needed);
  return true;
}

bool UpdateEngine::CheckVersion() {
  LoadKeys();
  refusal.clear();
  const std::string temp = instanceDir + "temp";
  if (platform::DirExists(temp)) platform::DeleteTree(temp);

  static PatchLibraryClient client;
  patchClient = &client;
  VersionInfo& versions = VersionInfo::Instance();
  if (loadLibrary(client)) {
    // The progress function goes in before the manifest is fetched: it is what ends a transfer that
    // outlives the phase or the launcher.
    RegisterEngine(this);
    client.patch->m_pfnProgress = &UpdateEngine::OnTransferProgress;
    if (!client.LoadManifest(updateVersionUrl1, versions.version)) {
      if (TakeDiskFull(client)) return false;
      // A refused manifest is not an answer: the second address may still give the operator's.
      bool refused = TakeRefusal(client);
      if (updateVersionUrl2.empty()) {
        if (logEnabled && !refused)
          TARN_LOG_ERROR(" can not connect update server! may be update server not open! ");
        return false;
      }
      if (!client.LoadManifest(updateVersionUrl2, versions.version)) {
        if (TakeDiskFull(client)) return false;
        refused = TakeRefusal(client) || refused;
        if (logEnabled && !refused)
          TARN_LOG_ERROR(" can not connect update server! may be update server not open! ");
        return false;
      }
      refusal.clear();
    }
    bool due =
        versions.version != client.GetPatchVersion() || versions.lVersion != client.GetLauncherPatchVersion();
    for (const char* file : tidemend::kProtectionFiles)
      due = due || !platform::FileExists(instanceDir + file);
    updatePending = due;
  }

  const std::string data = instanceDir + "data";
  if (versions.version == "0.0" && platform::DirExists(data)) platform::DeleteTree(data);

  if (client.patch) {
    RegisterEngine(this);
    client.patch->m_pNotifyData = &client;
    client.patch->m_pOwner = this;
    client.patch->m_pfnNotify = &UpdateEngine::OnSessionNotify;
    client.patch->m_pfnProgress = &UpdateEngine::OnTransferProgress;
  }
  return true;
}

bool UpdateEngine::PhaseExpired() const {
  return Elapsed(phase_ == Phase::kChecking ? prepareTick.load() : g_updateStartTick.load(), phaseLimitMs);
}

// A transfer ends once the launcher is closing or the current phase has run out of time; the thread
// then ends the phase as it does between passes.
int UpdateEngine::OnTransferProgress(void* clientData, double downloadTotal, double downloadNow, double,
                                     double) {
  if (StopRequested()) return 1;
  UpdateEngine* engine = ActiveEngine();
  if (engine && engine->PhaseExpired()) return 1;
  if (engine && engine->view && clientData) {
    engine->ReportSession(*static_cast<const LivePatchProgress*>(clientData), downloadTotal, downloadNow);
    return 0;
  }
  if (engine && engine->view && downloadTotal > 0) {
    const int percent = static_cast<int>(downloadNow / downloadTotal * 100.0);
    engine->view->SetUpdateProgress(static_cast<float>(percent));
  }
  return 0;
}

void UpdateEngine::ReportSession(const LivePatchProgress& session, double fileTotal, double fileNow) {
  const std::uint32_t tick = platform::TickCount();
  // Between the attempts at a file, and before a resumed answer says where it goes on from, the file's
  // figures are zeros: what arrived of it is still there, so bar and text keep it.
  if (session.fileNumber == meterFile_ && fileTotal <= 0) fileNow = meterFileBytes_;
  meterFileBytes_ = fileNow;
  const double done = session.doneBytes + fileNow;
  if (meterFile_ == 0) meter_.Start(tick, done);
  meter_.Sample(tick, done);
  DownloadProgress progress;
  progress.fileNumber = session.fileNumber;
  progress.fileCount = session.fileCount;
  progress.doneBytes = done;
  progress.totalBytes = session.totalBytes;
  progress.bytesPerSecond = meter_.bytesPerSecond();
  progress.secondsLeft = meter_.SecondsLeft(session.totalBytes);
  progress.targetVersion = targetVersion_;
  progress.waiting = meter_.Stalled(tick);
  const double percent = session.totalBytes > 0 ? done / session.totalBytes * 100.0
                         : fileTotal > 0        ? fileNow / fileTotal * 100.0
                                                : 0.0;
  progress.percent = static_cast<float>(std::min(100.0, std::max(0.0, percent)));
  // libcurl reports many times a second; the player needs a few.
  const bool news = session.fileNumber != meterFile_ || progress.waiting != lastShownWaiting_;
  if (!news && tick - lastShownTick_ < 250) return;
  meterFile_ = session.fileNumber;
  lastShownTick_ = tick;
  lastShownWaiting_ = progress.waiting;
  view->SetUpdateProgress(progress.percent);
  view->ShowDownload(progress);
}

void UpdateEngine::OnPatchNotify(const wchar_t* path, int, int, bool complete, void* notifyData,
                                 bool launcherPatch, bool repair) {
  if (!notifyData) return;
  UpdateEngine* engine = ActiveEngine();
  if (!engine || StopRequested()) return;
  if (path && complete) {
    // The library's wide path is UTF-8 from here on.
    engine->patches.HandleFile(Utf8(wxString(path)), repair, launcherPatch);
  } else if (!path && !complete) {
    PatchLibraryClient* client = static_cast<PatchLibraryClient*>(notifyData);
    engine->patches.HandlePatch(
        launcherPatch ? client->GetLauncherPatchVersion() : client->GetReachedVersion(), launcherPatch);
  } else if (!path && complete) {
    engine->patches.HandleEnd();
  }
}

void UpdateEngine::OnSessionNotify(const wchar_t* path, int done, int total, bool complete, void* notifyData,
                                   bool launcherPatch, bool repair) {
  UpdateEngine* engine = ActiveEngine();
  UpdateView* view = engine && notifyData && path && complete ? engine->view : nullptr;
  // The strip says "installing" until the next file's first bytes report its download (or the session
  // ends): saying "downloading" here would show the last download's figures after the last file.
  if (view) view->ShowActivity(UpdateView::Activity::kInstalling);
  OnPatchNotify(path, done, total, complete, notifyData, launcherPatch, repair);
}

bool UpdateEngine::LockFolder() {
  const std::string path = instanceDir + kLockFileName;
  bool told = false;
  for (;;) {
    switch (folderLock_.TryLock(path)) {
      case platform::FileLock::Result::kLocked:
        if (told) {
          if (logEnabled) TARN_LOG_MESSAGE(" the other launcher is done with this folder; this one goes on");
          // The wait was not this launcher's time to check.
          prepareTick = platform::TickCount();
          // The other launcher moved the folder on: what version.ini said at this start is stale, and
          // installing from it would apply patches twice.
          VersionInfo& versions = VersionInfo::Instance();
          std::lock_guard<std::mutex> lock(VersionInfo::Lock());
          if (!versions.filePath.empty()) versions.Load(versions.filePath);
        }
        return true;
      case platform::FileLock::Result::kFailed:
        // A folder where not even the lock file can be made cannot be installed into either; the
        // installation says so with its own error.
        if (logEnabled)
          TARN_LOG_ERROR(" cannot lock %s: %s", path, platform::ErrorText(platform::LastErrorCode()));
        return true;
      case platform::FileLock::Result::kBusy:
        break;
    }
    if (!told) {
      told = true;
      if (logEnabled) TARN_LOG_MESSAGE(" another launcher is updating this folder; waiting for it");
      view->ShowActivity(UpdateView::Activity::kOtherLauncher);
      view->SetEnterGame(UpdateView::EnterGameState::kDisable);
    }
    for (int waited = 0; waited < 250 && !StopRequested(); waited += 25) platform::SleepMs(25);
    if (StopRequested()) return false;
  }
}

void UpdateEngine::RunThread() {
  if (!WaitForGo()) return;
  RunUpdate();
}

void UpdateEngine::ServeRepairs() {
  while (!StopRequested()) {
    if (repairRequested) {
      RunUpdate();
    } else {
      platform::SleepMs(50);
    }
  }
}

void UpdateEngine::RunUpdate() {
  if (!LockFolder()) return;
  // The lock is held until the update (and a repair asked for) ends: the folder is then at a version,
  // and another launcher may check it.
  struct Unlock {
    UpdateEngine* engine;
    ~Unlock() { engine->UnlockFolder(); }
  } unlock{this};
  // A later pass (for a repair) checks afresh.
  phase_ = Phase::kChecking;
  prepareTick = platform::TickCount();
  awayTries_ = 0;
  const Ended ended = UpdateUnderLock();
  if (ended != Ended::kStopped && repairRequested.exchange(false))
    RepairUnderLock(ended == Ended::kAtVersion);
}

void UpdateEngine::RepairUnderLock(bool updated) {
  const auto fail = [this](const std::string& why) {
    if (logEnabled) TARN_LOG_ERROR(" repair: %s", why);
    RepairProgress failed;
    failed.stage = RepairProgress::Stage::kFailed;
    failed.error = why;
    view->ShowRepair(failed);
  };
  if (!updated) return fail("the game is not at the update server's version, so it is not repaired");
  // An update session unloads the library with its manifest: the release then comes from a new check.
  if (!patchClient.load() || !patchClient.load()->patch) {
    if (!CheckVersion() || !patchClient.load())
      return fail(refusal.empty() ? std::string("the update server does not answer") : Utf8(refusal));
  }
  wxString version, launcherVersion;
  {
    std::lock_guard<std::mutex> lock(VersionInfo::Lock());
    version = VersionInfo::Instance().version;
    launcherVersion = VersionInfo::Instance().lVersion;
  }
  ReleaseSource source;
  if (!findRelease(*patchClient.load(), version, &source))
    return fail("the update server names no release of version " + Utf8(version) + " to repair from");

  if (logEnabled) TARN_LOG_MESSAGE(" repair: checking the game files against release %s", version);
  // The player may not start a game whose files are being mended.
  view->SetEnterGame(UpdateView::EnterGameState::kDisable);
  GameRepair repair(instanceDir, source, keys);
  repair.launcherVersion = Utf8(launcherVersion);
  repair.report = [this](const RepairProgress& progress) { view->ShowRepair(progress); };
  repair.log = [this](const std::string& line) {
    if (logEnabled) TARN_LOG_MESSAGE(" repair: %s", line);
  };
  repair.stop = [] { return StopRequested(); };
  if (repair.Run()) {
    const RepairProgress& p = repair.progress();
    if (logEnabled)
      TARN_LOG_MESSAGE(" repair: %llu files (%.1f MB) checked, %llu broken, %llu repaired",
                       static_cast<unsigned long long>(p.filesChecked), p.bytesChecked / 1048576.0,
                       static_cast<unsigned long long>(p.broken),
                       static_cast<unsigned long long>(p.repaired));
  } else if (logEnabled) {
    TARN_LOG_ERROR(" repair: %s; the game files are as they were", repair.progress().error);
  }
  view->SetEnterGame(UpdateView::EnterGameState::kEnableIfServerChosen);
}

UpdateEngine::Ended UpdateEngine::GiveUp() {
  updatePending = false;
  view->ShowActivity(UpdateView::Activity::kGaveUp);
  view->SetEnterGame(UpdateView::EnterGameState::kEnable);
  return Ended::kNotUpdated;
}

UpdateEngine::Ended UpdateEngine::UpdateUnderLock() {
  // Nothing is checked or installed on a folder that is not at a known version.
  if (!patches.RecoverInstallation()) return GiveUp();
  if (!patches.FinishLauncherHandover()) return Ended::kStopped;
  view->ShowActivity(UpdateView::Activity::kConnecting);
  for (;;) {
    if (StopRequested()) return Ended::kStopped;
    if (logEnabled) TARN_LOG_MESSAGE(" Please later is connect to the server... ");

    if (phase_ == Phase::kChecking) {
      // A server that is not there at all is no reason to keep the player from the game: the check
      // goes on in the background, and an update that turns up is installed as usual.
      if (!AnyAddressAnswers()) {
        if (awayTries_++ == 0) {
          if (logEnabled)
            TARN_LOG_ERROR(
                " no update server answers; the game may be played, and the launcher keeps trying");
          view->SetEnterGame(UpdateView::EnterGameState::kEnable);
        }
        if (!WaitWhileAway(awayTries_)) return Ended::kStopped;
        continue;
      }
      if (awayTries_ > 0) {
        if (logEnabled) TARN_LOG_MESSAGE(" the update server answers again");
        awayTries_ = 0;
        // The server's time starts now; the player kept playing meanwhile.
        prepareTick = platform::TickCount();
        view->ShowActivity(UpdateView::Activity::kConnecting);
      }
      if (Elapsed(prepareTick, phaseLimitMs)) {
        if (logEnabled) TARN_LOG_ERROR(" The network is busy,please update again later!");
        return GiveUp();
      }
      if (!CheckVersion()) {
        // What came is not the operator's release; asking again at once brings the same.
        if (!refusal.empty()) return GiveUp();
        view->ShowActivity(UpdateView::Activity::kRetrying);
        Pause();
        continue;
      }
      phase_ = Phase::kUpdating;
      g_updateStartTick = platform::TickCount();
      view->ShowCheckCompleted();
      if (!updatePending) {
        if (logEnabled) TARN_LOG_MESSAGE(" The current is the latest version... ");
        view->ShowActivity(UpdateView::Activity::kUpToDate);
        view->SetEnterGame(UpdateView::EnterGameState::kEnable);
        return Ended::kAtVersion;
      }
      if (logEnabled) TARN_LOG_MESSAGE(" Connect the server and update... ");
      view->SetEnterGame(UpdateView::EnterGameState::kDisable);
      continue;
    }

    // Updating. A failed installation clears updatePending while the session goes on; when that
    // session then fails, no later pass could ever succeed, so the phase ends as on a time-out.
    if (!updatePending || Elapsed(g_updateStartTick, phaseLimitMs)) {
      if (logEnabled) TARN_LOG_ERROR(" The network is busy,please update again later!");
      return GiveUp();
    }
    PatchLibraryClient* client = patchClient;
    if (!client || !client->patch) {
      Pause();
      continue;
    }
    // Copies: the notifications change the recorded versions while the session runs.
    const wxString version = VersionInfo::Instance().version;
    const wxString launcherVersion = VersionInfo::Instance().lVersion;
    view->ShowActivity(UpdateView::Activity::kDownloading);
    targetVersion_ = client->GetPatchVersion();
    meterFile_ = 0;
    if (!client->patch->RunPatches(version, launcherVersion)) {
      patches.AbandonInstallation();
      if (TakeDiskFull(*client) || TakeRefusal(*client)) {
        client->Unload();
        patchClient = nullptr;
        return GiveUp();
      }
      view->ShowActivity(UpdateView::Activity::kRetrying);
      Pause();
      continue;
    }
    client->Unload();
    patchClient = nullptr;
    // After a failed installation the player may still start the version that is installed.
    view->ShowActivity(patches.installFailed() ? UpdateView::Activity::kGaveUp
                                               : UpdateView::Activity::kUpToDate);
    view->SetEnterGame(patches.installFailed() ? UpdateView::EnterGameState::kEnable
                                               : UpdateView::EnterGameState::kEnableIfServerChosen);
    return patches.installFailed() ? Ended::kNotUpdated : Ended::kAtVersion;
  }
}

}  // namespace launcher
