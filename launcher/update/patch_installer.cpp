#include "launcher/update/patch_installer.h"

#include <wx/log.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <utility>

#include "launcher/core/config.h"
#include "launcher/core/run_log.h"
#include "launcher/core/shared_state.h"
#include "launcher/core/text.h"
#include "launcher/update/install_journal.h"
#include "launcher/update/path_guard.h"
#include "launcher/update/update_engine.h"
#include "launcher/update/zip_package.h"
#include "platform/platform.h"
#include "tidemend/protection_files.h"

namespace launcher {
namespace {

// The folder a downloaded file lies in; empty for a bare name.
std::string HolderOf(const std::string& path) {
  const std::size_t sep = path.find_last_of("/\\");
  return sep == std::string::npos ? std::string() : path.substr(0, sep);
}

// Characters, not bytes: what a field of wide characters holds.
std::size_t CharCount(const std::string& utf8) {
  return static_cast<std::size_t>(std::count_if(
      utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// True when folder lies strictly inside base: the clean-up after a package may remove the folder the
// library downloaded it into, but never the game folder itself or anything outside it.
bool StrictlyInside(const std::string& folder, const std::string& base) {
  std::error_code ec;
  const bool same = std::filesystem::equivalent(folder, base, ec);
  return !same && StaysInside(base, folder);
}

// The player's message for a full disk: the space needed in MB (rounded up, at least 1) and the version
// the game stays at.
wxString DiskFullMessage(std::uint64_t neededBytes) {
  return wxString::Format(
      wxString::FromUTF8(
          "磁盘空间不足，更新未能安装。\n安装更新约需 %llu MB 可用空间，请清理磁盘后重新启动登录器。\n"
          "游戏仍为版本 %s。"),
      static_cast<unsigned long long>(WholeMiB(neededBytes)), VersionInfo::Instance().version);
}

// A launcher package: the updater program at the top of the package.
bool HoldsUpdater(ZipPackage& zip) {
  ZipEntryInfo all;
  zip.GetEntry(-1, &all);
  for (int i = 0; i < all.index; ++i) {
    ZipPackage::Details entry;
    if (zip.GetDetails(i, &entry) == kZipOk && !entry.symlink &&
        !(entry.info.attributes & kZipAttrDirectory) && entry.info.name == "launcherupdate.exe")
      return true;
  }
  return false;
}

}  // namespace

std::uint64_t WholeMiB(std::uint64_t bytes) {
  constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
  const std::uint64_t mib = bytes / kMiB + (bytes % kMiB != 0 ? 1 : 0);
  return mib == 0 ? 1 : mib;
}

bool KillProcessesByName(const std::string& wanted, bool wait) {
  const auto processes = platform::ListProcesses();
  if (!processes) return false;
  bool ended = false;
  for (const platform::ProcessInfo& p : *processes) {
    if (p.pid == platform::CurrentProcessId()) continue;
    if (p.exeName != wanted && p.argv0Name != wanted) continue;
    platform::EnableDebugPrivilege();
    if (platform::TerminateProcess(p.pid)) ended = true;
  }
  if (wait && ended) platform::SleepMs(500);
  return true;
}

PatchInstaller::PatchInstaller(const PatchInstallSettings& settings)
    : handover(settings.gameDir, settings.logEnabled),
      gameDir_(settings.gameDir),
      logEnabled_(settings.logEnabled),
      view_(settings.view),
      signedMode_(settings.signedMode),
      updatePending_(settings.updatePending),
      packages_(settings.packages) {}

bool PatchInstaller::UnpackPackage(const std::string& packagePath, const std::string& folder) {
  unpackListedBytes_ = 0;
  std::unique_ptr<ZipPackage> zip = ZipPackage::Open(packagePath);
  if (!zip) return false;
  // The space the unpacked files take, should the disk not have it.
  unpackListedBytes_ = zip->ListedBytes();
  zip->SetBaseDir(folder);
  ZipEntryInfo info;
  zip->GetEntry(-1, &info);
  const int count = info.index;
  bool ok = true;
  for (int i = 0; i < count && ok; ++i) {
    if (StopRequested()) return zip->Close(), false;
    const bool described = zip->GetEntry(i, &info) == kZipOk;
    // A name the reader refuses (a link, a path out of the folder) is left out; an entry that cannot be
    // written, its name too long for the file system included, would leave the installation short of a
    // file, so the package fails.
    const ZipResult r = zip->ExtractEntry(i, info.name);
    if (r != kZipOk && r != kZipBadArgument) {
      unpackErrorCode_ = r == kZipWriteFailed || r == kZipNoFile ? zip->LastError() : 0;
      if (logEnabled_) {
        TARN_LOG_ERROR(" entry %s of %s cannot be unpacked: %s",
                       described ? info.name : "number " + std::to_string(i), packagePath,
                       unpackErrorCode_ != 0 ? platform::ErrorText(unpackErrorCode_) : ZipErrorText(r));
      }
      ok = false;
    }
    if (view_) view_->SetUpdateProgress(static_cast<float>(i + 1) / static_cast<float>(count) * 100.0f);
  }
  zip->Close();
  return ok;
}

void PatchInstaller::InstallFailed() {
  updatePending_ = false;
  if (view_) view_->SetEnterGame(UpdateView::EnterGameState::kEnable);
}

// The installation of this patch failed: what it changed is undone, no version is recorded for the rest
// of the run, run.log says which file and why, and the player is told.
void PatchInstaller::InstallFailed(const std::string& logLine, const std::string& message, int errorCode,
                                   std::uint64_t neededBytes, const std::string& detail) {
  installFailed_ = true;
  if (logEnabled_) TARN_LOG_ERROR(" %s%s", detail, logLine);
  AbandonInstallation();
  InstallFailed();
  // A launcher that is closing asks nobody anything.
  if (!view_ || StopRequested()) return;
  const wxString version = VersionInfo::Instance().version;
  if (errorCode == ENOSPC || errorCode == EDQUOT) {
    ShowDiskFull(neededBytes);
  } else {
    view_->ShowInstallError(FromUtf8(message) + FromUtf8(detail) + FromUtf8("\n游戏仍为版本 ") + version +
                            FromUtf8("，重新启动登录器将再次更新。"));
  }
}

void PatchInstaller::ShowDiskFull(std::uint64_t neededBytes) {
  // A launcher that is closing asks nobody anything; one message says all a player can do.
  if (!view_ || StopRequested() || toldDiskFull_) return;
  toldDiskFull_ = true;
  view_->ShowInstallError(DiskFullMessage(neededBytes));
}

void PatchInstaller::AbandonInstallation() {
  if (!journal_ || !journal_->active()) return;
  if (!journal_->Rollback() && logEnabled_) {
    TARN_LOG_ERROR(" the installation journal stays for the next start: %s", journal_->error());
  }
  journal_.reset();
}

bool PatchInstaller::RecordVersions(const wxString& version, const wxString& launcherVersion) {
  VersionInfo& versions = VersionInfo::Instance();
  wxString oldVersion, oldLauncherVersion;
  {
    std::lock_guard<std::mutex> lock(VersionInfo::Lock());
    oldVersion = versions.version;
    oldLauncherVersion = versions.lVersion;
    // A repair commits the versions the folder is at: version.ini stays as the player has it.
    if (version == oldVersion && launcherVersion == oldLauncherVersion) return true;
    versions.version = version;
    versions.lVersion = launcherVersion;
  }
  if (versions.Save()) return true;
  // What is shown and used must stay what version.ini says, whether or not the failed save got as far
  // as replacing it.
  const std::string file = Utf8(versions.filePath);
  const wxString onDisk =
      wxString::FromUTF8(platform::GetProfileString(file, "Version", "Version", Utf8(oldVersion)));
  const wxString launcherOnDisk =
      wxString::FromUTF8(platform::GetProfileString(file, "Version", "LVersion", Utf8(oldLauncherVersion)));
  std::lock_guard<std::mutex> lock(VersionInfo::Lock());
  versions.version = onDisk;
  versions.lVersion = launcherOnDisk;
  return false;
}

bool PatchInstaller::RecoverInstallation() {
  const std::string& dir = gameDir_;
  const InstallJournal::Recovery r =
      InstallJournal::Recover(dir, [this](const std::string& version, const std::string& launcherVersion) {
        return RecordVersions(wxString::FromUTF8(version), wxString::FromUTF8(launcherVersion));
      });
  RemoveStrayTempFiles(dir);
  using Outcome = InstallJournal::Recovery::Outcome;
  switch (r.outcome) {
    case Outcome::kNothing:
      return true;
    case Outcome::kRolledBack:
      if (logEnabled_) TARN_LOG_MESSAGE(" an interrupted installation was undone; the update starts again");
      return true;
    case Outcome::kRolledForward:
      if (logEnabled_) TARN_LOG_MESSAGE(" an interrupted installation was finished at version %s", r.version);
      if (view_) view_->ShowVersion(wxString::FromUTF8(r.version));
      return true;
    case Outcome::kFailed:
      break;
  }
  if (logEnabled_) {
    TARN_LOG_ERROR(" an interrupted installation could not be undone: %s", r.error);
  }
  if (view_) {
    view_->ShowInstallError(wxString::FromUTF8("上次更新被中断，未能恢复游戏文件：") +
                            wxString::FromUTF8(r.error) +
                            wxString::FromUTF8("\n请检查磁盘后重新启动登录器。"));
  }
  return false;
}

void PatchInstaller::HandleFile(const std::string& path, bool repair, bool launcherPatch) {
  const bool update = EndsWith(path, ".upd");
  const bool tree = !update && EndsWith(path, ".tre");
  packages_.installTotalBytes = 0;
  packages_.installDoneBytes = 0;

  if (!installFailed_ && !DownloadArrived(path)) return;
  if ((update || tree) && installFailed_) {
    // Later patches build on the one that failed.
    if (logEnabled_) TARN_LOG_ERROR(" %s not installed: an earlier installation of this update failed", path);
  } else if ((update || tree) && !InstallPackageFile(path, update, tree, repair, launcherPatch)) {
    return;
  }
  if (handover.Pending() || !update) return;
  RemoveInstalledPackage(path);
}

bool PatchInstaller::DownloadArrived(const std::string& path) {
  if (platform::FileExists(path)) return true;
  // An older library hands the path over in a field of fixed length; a longer one arrives cut, and
  // without its ending it would not even look like a package.
  const bool cut = CharCount(path) >= static_cast<size_t>(kLivePatchStatusChars - 1);
  InstallFailed("downloaded file " + path + " is missing" + (cut ? ", its path is too long" : ""),
                cut ? "更新包的路径过长，无法安装：" + path + "\n请把游戏安装到路径较短的文件夹。"
                    : "找不到下载的更新文件：" + path,
                0, 0);
  return false;
}

bool PatchInstaller::InstallPackageFile(const std::string& path, bool update, bool tree, bool repair,
                                        bool launcherPatch) {
  // An update package goes from its zip straight into the game folder. A launcher package is unpacked
  // for the updater program, which takes its files from the folder, and so is a tree package, whose
  // folder stays.
  std::unique_ptr<ZipPackage> zip = update ? ZipPackage::Open(path) : nullptr;
  const bool straight = zip && !HoldsUpdater(*zip);
  if (!straight) zip.reset();
  const std::string folder = UnpackFolderFor(path, !straight);
  if (folder.empty()) {
    InstallFailed("no folder to unpack " + path + " into", "无法在游戏文件夹的 temp 中解压更新包：" + path,
                  platform::LastErrorCode(), 0);
    return false;
  }
  unpackErrorCode_ = 0;
  if (!straight && !UnpackPackage(path, folder)) {
    if (logEnabled_) TARN_LOG_ERROR(" unzip files failure!");
    DropPackageWhenDiskFull(unpackErrorCode_, path, zip, folder);
    InstallFailed("package " + path + " could not be unpacked into " + folder, "更新包无法解压：" + path,
                  unpackErrorCode_, unpackListedBytes_);
    return false;
  }
  if (!straight && platform::FileExists(folder + platform::kSep + "launcherupdate.exe")) {
    TakeLauncherPackage(path, folder, repair, launcherPatch);
    return false;
  }

  // The space the package's files take, as its entries list them or as they lie unpacked.
  const std::optional<std::uint64_t> total =
      straight ? std::optional<std::uint64_t>(zip->ListedBytes()) : platform::TreeSize(folder);
  if (!total) {
    InstallFailed("package folder " + folder + " cannot be read", "无法读取解压后的更新包：" + folder, 0, 0);
    return false;
  }
  packages_.installTotalBytes = static_cast<std::uint32_t>(std::min<std::uint64_t>(*total, 0xFFFFFFFFu));
  // Straight from the zip, the update needs room for the package's files once; unpacked first, twice.
  const std::uint64_t needed = straight ? *total : *total * 2;
  if (!KillProcessesByName("tarn.exe", true)) {
    // The launcher quits; what was not installed must not be recorded either.
    installFailed_ = true;
    AbandonInstallation();
    if (view_) view_->Quit();
    return true;
  }
  if (!BeginPatchTransaction(needed)) return false;
  return InstallIntoGame(path, zip, folder, tree, needed);
}

// On a full disk, what was unpacked, and the package, only take up the space that is missing; the next
// start fetches the package again.
void PatchInstaller::DropPackageWhenDiskFull(int errorCode, const std::string& path,
                                             std::unique_ptr<ZipPackage>& zip, const std::string& folder) {
  if (errorCode != ENOSPC && errorCode != EDQUOT) return;
  zip.reset();
  platform::DeleteTree(folder);
  if (InTempArea(HolderOf(path))) {
    platform::DeleteTree(HolderOf(path));
  } else {
    platform::RemoveFile(path);
  }
}

void PatchInstaller::TakeLauncherPackage(const std::string& path, const std::string& folder, bool repair,
                                         bool launcherPatch) {
  if (signedMode_ && !launcherPatch) {
    // Only a launcher patch entry may bring a program that the launcher starts.
    InstallFailed("package " + path + " holds the updater program but is not a launcher patch",
                  "更新包不是登录器更新，却带有更新程序，已拒绝安装：" + path, 0, 0);
    return;
  }
  if (repair) {
    // A repair only restores the protection component's files.
    for (const char* file : tidemend::kProtectionFiles) {
      const std::string source = folder + platform::kSep + file;
      if (platform::FileExists(source)) InstallJournal::Direct().CopyFile(source, gameDir_ + file);
    }
    return;
  }
  if (!KillProcessesByName("tarn.exe", true) && view_) view_->Quit();
  handover.Prepare(folder + platform::kSep);
}

bool PatchInstaller::BeginPatchTransaction(std::uint64_t neededBytes) {
  // The packages of one patch form one transaction, committed with the version they reach.
  if (journal_ && journal_->active()) return true;
  journal_ = std::make_unique<InstallJournal>(gameDir_);
  if (journal_->Begin()) return true;
  InstallFailed("", "无法写入游戏文件夹：", journal_->errorCode(), neededBytes, journal_->error());
  return false;
}

bool PatchInstaller::InstallIntoGame(const std::string& path, std::unique_ptr<ZipPackage>& zip,
                                     const std::string& folder, bool tree, std::uint64_t neededBytes) {
  const bool straight = zip != nullptr;
  packages_.journal = journal_.get();
  bool installed;
  if (straight) {
    // Unpacking and installing are one step: the bar follows it as it followed the unpacking.
    const std::function<void(float)> progress = std::exchange(packages_.onProgress, [this](float percent) {
      if (view_) view_->SetUpdateProgress(percent);
    });
    installed = packages_.InstallPackage(*zip, folder);
    packages_.onProgress = progress;
  } else {
    installed = packages_.InstallTree(folder, folder, tree);
  }
  packages_.journal = nullptr;
  if (installed) return true;
  if (straight) DropPackageWhenDiskFull(packages_.lastErrorCode, path, zip, folder);
  if (straight && !packages_.failedEntry.empty()) {
    // The entry could not be decompressed into its place: to the player, the package did not unpack.
    if (logEnabled_) {
      TARN_LOG_ERROR(" entry %s of %s cannot be unpacked: %s", packages_.failedEntry, path,
                     packages_.failedEntryError);
      TARN_LOG_ERROR(" unzip files failure!");
    }
    InstallFailed("package " + path + " could not be unpacked into the game folder",
                  "更新包无法解压：" + path, packages_.lastErrorCode, neededBytes);
    return false;
  }
  if (logEnabled_) TARN_LOG_ERROR(" install update files failure!");
  InstallFailed("", "更新安装失败：", packages_.lastErrorCode, neededBytes, packages_.lastError);
  return false;
}

void PatchInstaller::RemoveInstalledPackage(const std::string& path) {
  const std::string holder = HolderOf(path);
  if (InTempArea(holder)) {
    if (!platform::DeleteTree(holder) && logEnabled_)
      TARN_LOG_ERROR("delete temp directory failure because %d !", platform::LastErrorCode());
  } else {
    // A package the library put elsewhere was unpacked into a folder of ours: that folder and the
    // downloaded package go, and nothing else where the package lay.
    platform::RemoveFile(path);
    const std::string own = UnpackFolderFor(path, false);
    if (!own.empty()) platform::DeleteTree(own);
  }
}

bool PatchInstaller::InTempArea(const std::string& folder) const {
  // The temp folder itself counts (the library's usual place for packages), when it is a real folder
  // of the game folder's.
  return !folder.empty() && StrictlyInside(folder, gameDir_) && StaysInside(gameDir_ + "temp", folder);
}

std::string PatchInstaller::UnpackFolderFor(const std::string& path, bool create) const {
  const std::string stem = path.substr(0, path.rfind('.'));
  if (InTempArea(HolderOf(path))) {
    // Whatever an earlier attempt left there is not part of this package.
    if (create && platform::PathExists(stem) && !platform::DeleteTree(stem)) return std::string();
    return stem;
  }
  // Elsewhere the package's stem may name a folder of the player's: the package is unpacked in the
  // game folder's temp area instead, in a folder only this launcher makes.
  const std::string area = gameDir_ + "temp";
  const std::string own = area + platform::kSep + "unpacked-" + stem.substr(stem.find_last_of("/\\") + 1);
  if (!create) return own;
  if (platform::PathExists(own) && !platform::DeleteTree(own)) return std::string();
  if (!platform::CreateDirs(area) || !StaysInside(gameDir_, own)) return std::string();
  return own;
}

void PatchInstaller::HandlePatch(const wxString& reached, bool launcherPatch) {
  if (installFailed_) {
    // The game folder stays at the version it had; the next start tries again.
    if (logEnabled_) TARN_LOG_ERROR(" version %s is not recorded: its installation failed", reached);
    return;
  }
  VersionInfo& versions = VersionInfo::Instance();
  wxString version, launcherVersion;
  {
    std::lock_guard<std::mutex> lock(VersionInfo::Lock());
    version = versions.version;
    launcherVersion = versions.lVersion;
  }
  if (launcherPatch && handover.Ready()) {
    // The launcher's files are the updater program's to put in place: the version counts once they
    // are there, which the next start sees. Until then the unpacked package stays. Whatever else the
    // entry installed is made durable first, at the versions the folder has.
    if (journal_ && journal_->active() &&
        !(journal_->Commit(Utf8(version), Utf8(launcherVersion)) && journal_->Finish())) {
      InstallFailed("", "更新安装失败：", journal_->errorCode(), 1u << 20, journal_->error());
      return;
    }
    if (!handover.Record(reached)) {
      InstallFailed("the hand-over to the updater program cannot be recorded in " + handover.RecordPath(),
                    "无法记录登录器更新：" + handover.RecordPath(), platform::LastErrorCode(), 1u << 20);
      return;
    }
    StartUpdater();
    return;
  }
  (launcherPatch ? launcherVersion : version) = reached;

  // The installation is made durable and marked done before version.ini may say so.
  if (journal_ && journal_->active() && !journal_->Commit(Utf8(version), Utf8(launcherVersion))) {
    InstallFailed("", "更新安装失败：", journal_->errorCode(), 1u << 20, journal_->error());
    return;
  }
  if (!RecordVersions(version, launcherVersion)) {
    // The journal keeps the finished installation; the next start records its version.
    installFailed_ = true;
    if (logEnabled_) TARN_LOG_ERROR(" version %s could not be saved in %s", reached, versions.filePath);
    InstallFailed();
    if (view_) {
      view_->ShowInstallError(
          wxString::FromUTF8("无法保存版本文件 version.ini，请检查磁盘空间后重新启动登录器。"));
    }
    return;
  }
  if (view_) view_->ShowVersion(reached);
  if (journal_ && journal_->active() && !journal_->Finish()) {
    // The version is true, but the journal and its backups stay until the next start removes them; no
    // further patch may begin before that.
    const std::string error = journal_->error();
    journal_.reset();
    InstallFailed("; the next start finishes the installation", "更新未能完成：", platform::LastErrorCode(),
                  1u << 20, error);
    return;
  }

  if (handover.Ready()) StartUpdater();
}

void PatchInstaller::StartUpdater() {
  handover.Start();
  if (view_) view_->Quit();
}

bool PatchInstaller::FinishLauncherHandover() {
  const bool done = handover.Finish([this](const wxString& launcherVersion) {
    wxString clientVersion;
    {
      std::lock_guard<std::mutex> lock(VersionInfo::Lock());
      clientVersion = VersionInfo::Instance().version;
    }
    return RecordVersions(clientVersion, launcherVersion);
  });
  if (!done) StartUpdater();
  return done;
}

void PatchInstaller::HandleEnd() {
  // A patch that never reached its patch notification is not complete.
  AbandonInstallation();
  updatePending_ = false;
  if (!view_) return;
  if (installFailed_) {
    view_->ShowVersion(VersionInfo::Instance().version);
    view_->SetEnterGame(UpdateView::EnterGameState::kEnable);
    return;
  }
  view_->SetUpdateProgress(100);
  view_->ShowVersion(VersionInfo::Instance().version);
  view_->SetEnterGame(UpdateView::EnterGameState::kEnableIfServerChosen);
}

}  // namespace launcher
