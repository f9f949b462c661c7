#include "launcher/update/install_tree.h"

#include <algorithm>
#include <cstdio>

#include "launcher/core/run_log.h"
#include "launcher/core/text.h"
#include "launcher/update/archive_index.h"
#include "launcher/update/path_guard.h"
#include "platform/platform.h"
#include "tidemend/protection_files.h"

namespace launcher {
namespace {

constexpr std::size_t kMaxListName = 254;

wxString TrimSeps(wxString s) {
  while (s.length() > 1 && (s.Last() == '\\' || s.Last() == '/')) s.RemoveLast();
  return s;
}

// True when path ends with a separator (either kind) followed by name.
bool EndsWithName(const wxString& path, const wxString& name) {
  if (path.length() <= name.length() || !path.EndsWith(name)) return false;
  const wxUniChar sep = path[path.length() - name.length() - 1];
  return sep == '\\' || sep == '/';
}

bool EndsWithAnyName(const wxString& path, const std::vector<std::string>& names) {
  return std::any_of(names.begin(), names.end(),
                     [&](const std::string& n) { return EndsWithName(path, wxString::FromUTF8(n)); });
}

bool IsNumberedIndex(const wxString& lower) {
  return EndsWithName(lower, "0.dat.i") || EndsWithName(lower, "1.dat.i") || EndsWithName(lower, "2.dat.i");
}

bool IsNumberedData(const wxString& lower) {
  return EndsWithName(lower, "0.dat") || EndsWithName(lower, "1.dat") || EndsWithName(lower, "2.dat");
}

bool IsListSpace(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string ParentOf(const std::string& name) {
  std::size_t cut = name.size();
  while (cut > 0 && !platform::IsSep(name[cut - 1])) --cut;
  return name.substr(0, cut);
}

std::string LowerAscii(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// The first name below folder (relative to it) that is one of the installer's own files; empty when
// there is none.
std::string ControlFileIn(const std::string& folder, const std::string& relative = std::string()) {
  const auto entries = platform::ListDir(folder + relative);
  if (!entries) return std::string();
  for (const std::string& entry : *entries) {
    const std::string name = relative + entry;
    if (IsInstallerControlFile(name)) return name;
    if (platform::DirExists(folder + name)) {
      const std::string inner = ControlFileIn(folder, name + platform::kSep);
      if (!inner.empty()) return inner;
    }
  }
  return std::string();
}

}  // namespace

const std::vector<std::string>& ProtectionFileNames() {
  // The same two files the patch library repairs.
  static const std::vector<std::string> names = {LowerAscii(tidemend::kProtectionModule),
                                                 LowerAscii(tidemend::kProtectionService)};
  return names;
}

const std::vector<std::string>& LockedModuleNames() {
  // The protection component's module and service, its 64-bit module, driver and hook, and the network
  // proxy that the game client loads with its service and filters.
  static const std::vector<std::string> names = {
      ProtectionFileNames()[0], ProtectionFileNames()[1], "tarnguard64.dll", "tarnguard.sys",
      "tarnguardhook.dll",      "tarnproxy.dll",          "tarnproxy64.dll", "tarnproxysvc.exe",
      "tarnnetlink.dll",        "tarnnetfilter.sys"};
  return names;
}

std::uint32_t FileSizeOf(const wxString& path, bool logErrors) {
  const std::string p = Utf8(path);
  if (!platform::FileExists(p)) {
    if (logErrors) TARN_LOG_ERROR(" pathList.xml %s error in update server", path);
    return 1;
  }
  const std::optional<std::uint64_t> size = platform::FileSize(p);
  if (!size) {
    if (logErrors) {
      TARN_LOG_ERROR(
          " file %s read error,please check your update server config,eg pathList.xml and file dir whether "
          "exsits!",
          path);
    }
    return 1;
  }
  return *size > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(*size);
}

std::uint32_t FileSizeOf(const wxString& path) {
  return FileSizeOf(path, CurrentRunLog() != nullptr);
}

bool CopyPath(const wxString& source, const wxString& destination) {
  return platform::CopyPath(Utf8(source), Utf8(destination));
}

float PackageInstaller::ProgressPercent() const {
  if (installTotalBytes == 0) return 100.0f;
  const double percent =
      static_cast<double>(installDoneBytes) / static_cast<double>(installTotalBytes) * 100.0;
  // Folders count one byte each but are not part of the total, so the sum can pass it slightly.
  return static_cast<float>(std::min(percent, 100.0));
}

void PackageInstaller::AddSize(const wxString& path) {
  // Folders count as one byte, without the error line a file that cannot be measured gets.
  const std::uint32_t size = platform::DirExists(Utf8(path)) ? 1 : FileSizeOf(path, logEnabled);
  installDoneBytes = size > 0xFFFFFFFFu - installDoneBytes ? 0xFFFFFFFFu : installDoneBytes + size;
  if (onProgress) onProgress(ProgressPercent());
}

// Keeps the journal's account of the failure, or the caller's when the journal has none.
bool PackageInstaller::Failed(const wxString& fallback) {
  InstallJournal& j = Journal();
  lastError = j.error().empty() ? Utf8(fallback) : j.error();
  lastErrorCode = j.errorCode();
  return false;
}

bool PackageInstaller::InstallTree(const wxString& folder, const wxString& topFolder, bool treeFlag) {
  const wxString dir = TrimSeps(folder);
  const std::optional<std::vector<std::string>> entries = platform::ListDir(Utf8(dir));
  if (!entries) return Failed("cannot read the package folder " + dir);
  if (folder == topFolder) {
    lastError.clear();
    lastErrorCode = 0;
    // Nothing of a package that would write over the installer's own records goes in.
    const std::string own = ControlFileIn(Utf8(dir) + platform::kSep);
    if (!own.empty()) {
      lastError = "the package holds " + own + ", a file the installer keeps for itself; it is refused";
      return false;
    }
  }
  const size_t relativeStart = TrimSeps(topFolder).length() + 1;

  for (const std::string& entry : *entries) {
    const wxString source = dir + wxString(platform::kSep) + wxString::FromUTF8(entry);
    const wxString relative = source.Mid(relativeStart);
    const wxString destination = instanceDir + relative;
    const std::string sourceUtf8 = Utf8(source);
    Journal().ClearError();
    // A link in the game folder must not lead the installation out of it.
    if (!StaysInside(Utf8(instanceDir), ParentOf(Utf8(destination)))) {
      lastError = Utf8(destination) + " is not inside the game folder";
      lastErrorCode = 0;
      return false;
    }

    if (platform::DirExists(sourceUtf8)) {
      bool ok;
      if (platform::IsDirEmpty(sourceUtf8) || !platform::DirExists(Utf8(destination))) {
        // A new or empty folder goes in whole; its files are not dispatched one by one.
        AddSize(source);
        ok = Journal().MoveFolder(sourceUtf8, Utf8(destination)) || Failed(destination);
      } else {
        ok = InstallTree(source, topFolder, treeFlag);
      }
      if (!ok) return false;
      continue;
    }

    const wxString lower = source.Lower();
    if (logEnabled) TARN_LOG_MESSAGE("process file is %s!", lower);

    if (lower.EndsWith(".i") && !treeFlag) {
      AddSize(source);
      // Archives are patched in place: neither the index nor its data file may be a link out.
      const std::string data = Utf8(destination.BeforeLast('.'));
      if (!StaysInside(Utf8(instanceDir), Utf8(destination)) || !StaysInside(Utf8(instanceDir), data)) {
        lastError = Utf8(destination) + " is not inside the game folder";
        lastErrorCode = 0;
        return false;
      }
      const bool ok = IsNumberedIndex(lower) ? ApplyArchivePatch(source, destination, logEnabled, Journal())
                                             : MarkIndexEntries(destination, source, Journal());
      if (!ok) return Failed(destination + " could not be patched from " + source);
    } else if (IsNumberedData(lower)) {
      // Used through its index.
      AddSize(source);
    } else if (EndsWithName(lower, "del.lst")) {
      AddSize(source);
      if (!ApplyDeletionList(source)) return lastError.empty() ? Failed(source) : false;
    } else {
      AddSize(source);
      if (EndsWithAnyName(lower, ProtectionFileNames()) && stopProtection) stopProtection();
      // The unpacked package is ours and goes after the installation: its files are moved into place.
      if (!Journal().MoveFile(sourceUtf8, Utf8(destination))) {
        if (logEnabled) {
          TARN_LOG_ERROR(" copy %s to %s failed: %s", source, destination,
                         wxString::FromUTF8(Journal().error()));
        }
        // A module held open by a running process stays as it is until the next update.
        if (!EndsWithAnyName(lower, LockedModuleNames())) return Failed(destination);
      }
    }
  }
  return true;
}

bool PackageInstaller::ApplyDeletionList(const wxString& listPath) {
  std::FILE* list = std::fopen(Utf8(listPath).c_str(), "rb");
  if (!list) return true;
  bool ok = true;
  const std::string base = Utf8(instanceDir);
  std::string name;
  bool overlong = false;
  for (;;) {
    // EOF is also what a read error gives: the list ends there.
    const int c = std::fgetc(list);
    if (c == EOF || IsListSpace(c)) {
      // Names are relative to the game folder; one that leaves it, is cut at the length limit or holds
      // a NUL byte would name some other file, so it is skipped. The folder a name lies in is checked
      // with its links resolved, so that a link in the game folder cannot lead the deletion elsewhere;
      // a name that is itself a link removes only the link.
      if (!name.empty() && !overlong && name.find('\0') == std::string::npos &&
          !platform::EscapesBase(name) && StaysInside(base, base + ParentOf(name))) {
        if (IsInstallerControlFile(name)) {
          lastError = "del.lst names " + name + ", a file the installer keeps for itself; the package is refused";
          lastErrorCode = 0;
          ok = false;
          break;
        }
        const std::string path = base + name;
        // A named file that stays would make the folder differ from the version it is said to be.
        if (platform::FileExists(path) && !Journal().RemoveFile(path)) {
          ok = false;
          break;
        }
      } else if (!name.empty() && logEnabled) {
        TARN_LOG_ERROR(" del.lst name %s is not inside the game folder, skipped",
                       wxString::From8BitData(name.c_str()));
      }
      name.clear();
      overlong = false;
      if (c == EOF) break;
      continue;
    }
    if (name.size() >= kMaxListName) {
      overlong = true;
    } else {
      name.push_back(static_cast<char>(c));
    }
  }
  std::fclose(list);
  return ok;
}

}  // namespace launcher
