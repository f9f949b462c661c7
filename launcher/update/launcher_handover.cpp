/*
 * Keeps the hand-over of a launcher package to the updater program recoverable across a kill.
 * Prepare marks a package as pending and points at its updater, Record writes an ini record in the
 * game folder's temp area, and Start runs the updater once. At the next start, Finish reads that
 * record. If every unpacked file already matches the installed one, the launcher version is stored
 * and both the record and the package are dropped. Otherwise the updater is prepared to run again,
 * for up to kAttempts starts, after which the package is given up.
 */
#include "launcher/update/launcher_handover.h"

#include <wx/log.h>

#include "launcher/core/run_log.h"
#include "launcher/core/text.h"
#include "platform/platform.h"

namespace launcher {
namespace {

constexpr char kSection[] = "Handover";

// True when every file of the unpacked package (but the updater program itself) is in the launcher's
// folder with the same bytes: the updater has done its work.
bool FilesInPlace(const std::string& package, const std::string& instance, const std::string& relative = "") {
  // A folder that cannot be listed counts as not in place, so no launcher version is recorded for
  // it.
  const auto names = platform::ListDir(package + relative);
  if (!names) return false;
  for (const std::string& name : *names) {
    const std::string path = relative + name;
    // Only the updater at the top of the package is skipped; a file of that name deeper down is
    // still compared.
    if (relative.empty() && name == "launcherupdate.exe") continue;
    if (platform::DirExists(package + path)) {
      if (!FilesInPlace(package, instance, path + platform::kSep)) return false;
      continue;
    }
    // Comparing sizes first rejects most mismatches without reading either file whole.
    if (platform::FileSize(package + path) != platform::FileSize(instance + path)) return false;
    const auto want = platform::ReadWholeFile(package + path);
    const auto have = platform::ReadWholeFile(instance + path);
    if (!want || !have || *want != *have) return false;
  }
  return true;
}

}  // namespace

void LauncherHandover::Prepare(const std::string& folder) {
  pending_ = true;
  updaterPath_ = folder + "launcherupdate.exe";
  updaterSourceDir_ = folder;
}

std::string LauncherHandover::CommandLine() const {
  return "\"" + updaterSourceDir_ + "*" + instanceDir_;
}

std::string LauncherHandover::RecordPath() const {
  return instanceDir_ + "temp" + platform::kSep + "launcher-handover.ini";
}

bool LauncherHandover::Record(const wxString& launcherVersion) {
  // The unpacked folder lies in the temp area; the record names it relative to the game folder.
  const std::string& instance = instanceDir_;
  std::string folder = updaterSourceDir_;
  // A folder outside the game folder cannot be named relative to it, so no record is written.
  if (folder.compare(0, instance.size(), instance) != 0) return false;
  folder = folder.substr(instance.size());
  const std::string version = Utf8(launcherVersion);
  // A line break in either value would add keys to the ini record or corrupt it.
  if (platform::BreaksLines(folder) || platform::BreaksLines(version)) return false;
  const std::string record = std::string("[") + kSection + "]\r\nLVersion=" + version +
                             "\r\nFolder=" + folder + "\r\nAttempts=1\r\n";
  return platform::ReplaceFileAtomically(RecordPath(), record);
}

bool LauncherHandover::Finish(
    const std::function<bool(const wxString& launcherVersion)>& recordLauncherVersion) {
  const std::string record = RecordPath();
  if (!platform::FileExists(record)) return true;
  const std::string& instance = instanceDir_;
  const std::string version = platform::GetProfileString(record, kSection, "LVersion", "");
  const std::string folder = platform::GetProfileString(record, kSection, "Folder", "");
  // A missing or non-numeric count reads as 0.
  const int attempts = std::atoi(platform::GetProfileString(record, kSection, "Attempts", "0").c_str());
  const std::string package = instance + platform::NativePath(folder);
  const auto drop = [&] {
    // The package folder is deleted only when its relative name stays inside the game folder; the
    // record is removed either way.
    if (!folder.empty() && !platform::EscapesBase(folder)) platform::DeleteTree(package);
    platform::RemoveFile(record);
  };

  if (version.empty() || folder.empty() || platform::EscapesBase(folder) || !platform::DirExists(package)) {
    // Nothing to finish with: the launcher version stays, and the check fetches the package again.
    if (logEnabled_) TARN_LOG_ERROR(" the launcher update's unpacked package is gone; it is fetched again");
    drop();
    return true;
  }
  if (FilesInPlace(package + platform::kSep, instance)) {
    if (!recordLauncherVersion(wxString::FromUTF8(version))) {
      if (logEnabled_) TARN_LOG_ERROR(" launcher version %s could not be saved", version);
      // The record and the package both stay, so the next start compares the files again and
      // retries saving the version.
      return true;
    }
    if (logEnabled_) TARN_LOG_MESSAGE(" the launcher update to %s is in place", version);
    drop();
    return true;
  }
  if (attempts >= kAttempts) {
    if (logEnabled_) {
      TARN_LOG_ERROR(
          " the updater program did not put launcher %s in place after %d starts; it is fetched again",
          version, attempts);
    }
    drop();
    return true;
  }
  // Killed before or while the updater ran: it runs again, and the launcher makes way for it.
  if (!platform::WriteProfileString(record, kSection, "Attempts", std::to_string(attempts + 1))) {
    drop();
    return true;
  }
  if (logEnabled_)
    TARN_LOG_MESSAGE(" the launcher update to %s is not in place yet; the updater runs again", version);
  // Prepare points updaterPath_ at the recorded package; without an updater there, there is
  // nothing to run.
  Prepare(package + platform::kSep);
  if (!platform::FileExists(updaterPath_)) {
    drop();
    return true;
  }
  return false;
}

void LauncherHandover::Start() {
  platform::MakeExecutable(updaterPath_);
  if (!platform::StartProgram(updaterPath_, {CommandLine()}) && logEnabled_)
    TARN_LOG_ERROR(" the updater program %s cannot be started; the next start tries again", updaterPath_);
  // Clearing the path makes Ready false, so no later call in this run starts the updater again.
  updaterPath_.clear();
}

}  // namespace launcher
