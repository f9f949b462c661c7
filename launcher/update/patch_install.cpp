/*
 * Routes the patch library's notifications to the active UpdateEngine. A finished download is
 * handled by HandleFile: the .upd or .tre zip is unpacked into the path without its ending. Then
 * either only the protection files are restored (repair), a self-update is prepared, or the
 * running game is ended and the tree installed. A patch notification saves the version it reached
 * and starts a prepared updater, and the end notification enables entering the game. Afterwards an
 * .upd package and its folder are removed.
 */
#include <wx/log.h>

#include <filesystem>

#include "launcher/core/config.h"
#include "launcher/core/run_log.h"
#include "launcher/core/shared_state.h"
#include "launcher/core/text.h"
#include "launcher/update/engine_registry.h"
#include "launcher/update/path_guard.h"
#include "launcher/update/update_engine.h"
#include "launcher/update/zip_package.h"
#include "platform/platform.h"
#include "tidemend/protection_files.h"

namespace launcher {
namespace {

// Find gives wxNOT_FOUND (-1) for a missing character, so the maximum is the last separator of
// either kind, or -1 when there is none.
int LastSeparator(const wxString& path) {
  const int slash = path.Find('/', true);
  const int backslash = path.Find('\\', true);
  return std::max(slash, backslash);
}

// True when folder lies strictly inside base: the clean-up after a package may remove the folder the
// library downloaded it into, but never the game folder itself or anything outside it.
bool StrictlyInside(const wxString& folder, const wxString& base) {
  std::error_code ec;
  // If equivalent reports an error, same stays false and StaysInside alone decides.
  const bool same = std::filesystem::equivalent(Utf8(folder), Utf8(base), ec);
  return !same && StaysInside(Utf8(base), Utf8(folder));
}

}  // namespace

bool KillProcessesByName(const wxString& name, bool wait) {
  const auto processes = platform::ListProcesses();
  // Only a failure to list processes gives false; callers quit the launcher then, and go on
  // otherwise, even when nothing was ended.
  if (!processes) return false;
  const std::string wanted = Utf8(name);
  bool ended = false;
  for (const platform::ProcessInfo& p : *processes) {
    if (p.pid == platform::CurrentProcessId()) continue;
    if (p.exeName != wanted && p.argv0Name != wanted) continue;
    platform::EnableDebugPrivilege();
    if (platform::TerminateProcess(p.pid)) ended = true;
  }
  // The pause follows only an actual termination, giving the ended processes time before their
  // files are touched.
  if (wait && ended) platform::SleepMs(500);
  return true;
}

bool UpdateEngine::UnpackPackage(const wxString& folder, bool treeFlag) {
  const wxString packagePath = folder + (treeFlag ? ".tre" : ".upd");
  std::unique_ptr<ZipPackage> zip = ZipPackage::Open(packagePath);
  if (!zip) return false;
  zip->SetBaseDir(folder);
  ZipEntryInfo info;
  zip->GetEntry(-1, &info);
  // GetEntry with -1 fills info.index with the number of entries.
  const int count = info.index;
  for (int i = 0; i < count; ++i) {
    // On a stop request the loop ends early; the zip is still closed and true returned.
    if (StopRequested()) break;
    zip->GetEntry(i, &info);
    zip->ExtractEntry(i, info.name);
    // Example: i = 2 of 4 entries sets the bar to 3 / 4 * 100 = 75.
    if (view) view->SetUpdateProgress(static_cast<float>(i + 1) / static_cast<float>(count) * 100.0f);
  }
  zip->Close();
  return true;
}

void UpdateEngine::InstallFailed() {
  updatePending = false;
  if (view) view->SetEnterGame(UpdateView::EnterGameState::kEnable);
}

wxString UpdateEngine::UpdaterCommandLine() const {
  return "\"" + updaterSourceDir + "*" + instanceDir;
}

void UpdateEngine::OnPatchNotify(const wchar_t* path, int, int, bool complete, void* notifyData,
                                 bool launcherPatch, bool repair) {
  if (!notifyData) return;
  UpdateEngine* engine = ActiveEngine();
  if (!engine || StopRequested()) return;
  // An event with a path that is complete marks a finished download. One with no path that is not
  // complete marks a reached patch. One with no path that is complete marks the end. A path that
  // is not complete is ignored.
  if (path && complete) {
    engine->HandleFile(wxString(path), repair);
  } else if (!path && !complete) {
    engine->HandlePatch(static_cast<PatchLibraryClient*>(notifyData), launcherPatch);
  } else if (!path && complete) {
    engine->HandleEnd();
  }
}

void UpdateEngine::HandleFile(const wxString& path, bool repair) {
  const bool update = path.EndsWith(".upd");
  const bool tree = !update && path.EndsWith(".tre");
  // The counters start at zero for every file, so a file that installs nothing shows as done.
  installer.installTotalBytes = 0;
  installer.installDoneBytes = 0;

  if (update || tree) {
    // Example: "G/temp/p.upd" unpacks into "G/temp/p".
    const wxString folder = path.Left(path.Find('.', true));
    if (!UnpackPackage(folder, tree)) {
      if (logEnabled) TARN_LOG_ERROR(" unzip files failure!");
      InstallFailed();
      return;
    }
    const wxString sep(platform::kSep);
    const wxString updater = folder + sep + "launcherupdate.exe";
    if (platform::FileExists(Utf8(updater))) {
      if (repair) {
        // A repair only restores the protection component's files.
        for (const char* file : tidemend::kProtectionFiles) {
          const wxString source = folder + sep + file;
          if (platform::FileExists(Utf8(source))) platform::CopyFile(Utf8(source), Utf8(instanceDir + file));
        }
        return;
      }
      // When the process list cannot be read, the launcher quits instead. Otherwise the updater is
      // started later, from HandlePatch.
      if (!KillProcessesByName("tarn.exe", true) && view) view->Quit();
      selfUpdatePending = true;
      updaterPath = updater;
      updaterSourceDir = folder + sep;
      return;
    }

    const auto total = platform::TreeSize(Utf8(folder));
    if (total) {
      // Clamped to the installer's 32-bit counters: a 5 GiB tree counts as 0xFFFFFFFF.
      installer.installTotalBytes = static_cast<std::uint32_t>(std::min<std::uint64_t>(*total, 0xFFFFFFFFu));
      if (!KillProcessesByName("tarn.exe", true)) {
        if (view) view->Quit();
      } else if (!installer.InstallTree(folder, folder, tree)) {
        if (logEnabled) TARN_LOG_ERROR(" install update files failure!");
        InstallFailed();
        return;
      }
    }
  }

  // A launcher package must stay for the updater, and a .tre folder stays, so only an .upd package
  // is cleaned up.
  if (selfUpdatePending || !update) return;
  const int sep = LastSeparator(path);
  const wxString holder = sep == wxNOT_FOUND ? wxString() : path.Left(sep);
  if (!holder.empty() && StrictlyInside(holder, instanceDir)) {
    if (!DeleteDirectory(holder) && logEnabled)
      TARN_LOG_ERROR("delete temp directory failure because %d !", platform::LastErrorCode());
  } else {
    // A package outside a folder of its own: remove only what this package brought.
    platform::RemoveFile(Utf8(path));
    // The folder the package was unpacked into, named by the path without its ending.
    DeleteDirectory(path.Left(path.Find('.', true)));
  }
}

void UpdateEngine::HandlePatch(PatchLibraryClient* client, bool launcherPatch) {
  VersionInfo& versions = VersionInfo::Instance();
  // A launcher patch reports the launcher version it reached; any other patch reports the game
  // version.
  const wxString reached = launcherPatch ? client->GetLauncherPatchVersion() : client->GetReachedVersion();
  {
    std::lock_guard<std::mutex> lock(VersionInfo::Lock());
    (launcherPatch ? versions.lVersion : versions.version) = reached;
  }
  if (view) view->ShowVersion(reached);
  versions.Save();

  // The updater starts only after the version is saved, and once per run, as the path is cleared
  // right after.
  if (selfUpdatePending && !updaterPath.empty()) {
    platform::MakeExecutable(Utf8(updaterPath));
    platform::StartProgram(Utf8(updaterPath), {Utf8(UpdaterCommandLine())});
    // Once: the session may still send patch notifications until the launcher has quit.
    updaterPath.clear();
    if (view) view->Quit();
  }
}

void UpdateEngine::HandleEnd() {
  updatePending = false;
  if (!view) return;
  view->SetUpdateProgress(100);
  view->ShowVersion(VersionInfo::Instance().version);
  // Unlike after a failed installation, entering the game is enabled only once a server is chosen.
  view->SetEnterGame(UpdateView::EnterGameState::kEnableIfServerChosen);
}

}  // namespace launcher
