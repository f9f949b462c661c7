#include "launcher/update/install_tree.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>

#include "launcher/core/run_log.h"
#include "launcher/core/text.h"
#include "launcher/update/archive_index.h"
#include "launcher/update/path_guard.h"
#include "launcher/update/zip_package.h"
#include "platform/platform.h"
#include "tidemend/protection_files.h"

namespace launcher {
namespace {

constexpr std::size_t kMaxListName = 254;

std::string TrimSeps(std::string s) {
  while (s.length() > 1 && (s.back() == '\\' || s.back() == '/')) s.pop_back();
  return s;
}

// True when path ends with a separator (either kind) followed by name.
bool EndsWithName(const std::string& path, const std::string& name) {
  if (path.length() <= name.length() || !EndsWith(path, name)) return false;
  const char sep = path[path.length() - name.length() - 1];
  return sep == '\\' || sep == '/';
}

bool EndsWithAnyName(const std::string& path, const std::vector<std::string>& names) {
  return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return EndsWithName(path, n); });
}

bool IsNumberedIndex(const std::string& lower) {
  return EndsWithName(lower, "0.dat.i") || EndsWithName(lower, "1.dat.i") || EndsWithName(lower, "2.dat.i");
}

bool IsNumberedData(const std::string& lower) {
  return EndsWithName(lower, "0.dat") || EndsWithName(lower, "1.dat") || EndsWithName(lower, "2.dat");
}

// A path in lower case for matching its ending and for run.log; letters beyond ASCII are lowered too,
// by wx's rules.
std::string Lower(const std::string& path) {
  return Utf8(FromUtf8(path).Lower());
}

// All before the last dot; empty when there is none.
std::string BeforeLastDot(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  return dot == std::string::npos ? std::string() : path.substr(0, dot);
}

bool IsListSpace(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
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

// Why a path inside the game folder by its text could not be resolved: 0 when it could (a link loop
// is a link like any other).
int ResolveError(const std::string& path) {
  std::error_code ec;
  static_cast<void>(std::filesystem::weakly_canonical(std::filesystem::u8path(path), ec));
  return ec && ec.value() != ELOOP ? ec.value() : 0;
}

// Decompressed package data goes to the disk in pieces of this size.
constexpr std::size_t kEntryBuffer = 64 * 1024;

// What went wrong with one of the package's own entries, for the installer to report.
struct EntryFailure {
  PackageInstaller* installer;
  void Set(const std::string& name, const std::string& why, int errorCode = 0) const {
    installer->failedEntry = name;
    installer->failedEntryError = why;
    installer->lastError = why;
    if (errorCode != 0) installer->lastErrorCode = errorCode;
  }
  bool Empty() const { return installer->failedEntry.empty(); }
};

// An entry's bytes as the source of a patch, decompressed as they are read: forward only.
class ZipEntrySource : public InstallJournal::Source {
 public:
  ZipEntrySource(ZipPackage& zip, int index, std::uint64_t size, std::string name, EntryFailure failure)
      : zip_(zip), index_(index), size_(size), name_(std::move(name)), failure_(failure) {}
  ~ZipEntrySource() override {
    if (open_) zip_.CloseData();
  }

  std::optional<std::uint64_t> Size() override { return size_; }
  bool ForwardOnly() const override { return true; }
  std::string Name() const override { return name_; }

  bool Read(std::uint64_t at, char* out, std::size_t size) override {
    if (at < position_) return false;
    if (!Skip(at - position_)) return false;
    while (size > 0) {
      std::size_t got = 0;
      if (!Next(out, size, &got)) return false;
      out += got;
      size -= got;
    }
    return true;
  }

  // The rest is read too: the entry's checksum is checked at its end.
  bool Finish() override {
    if (!Skip(size_ - std::min(size_, position_))) return false;
    char probe;
    std::size_t got = 0;
    if (!Next(&probe, 1, &got, true)) return false;
    open_ = false;
    const ZipResult r = zip_.CloseData();
    if (r != kZipOk) failure_.Set(name_, ZipErrorText(r));
    return r == kZipOk;
  }

 private:
  // Bytes the patch does not use are decompressed all the same, and dropped.
  bool Skip(std::uint64_t bytes) {
    if (bytes > 0 && discard_.empty()) discard_.resize(kEntryBuffer);
    while (bytes > 0) {
      std::size_t got = 0;
      if (!Next(discard_.data(), static_cast<std::size_t>(std::min<std::uint64_t>(bytes, kEntryBuffer)),
                &got))
        return false;
      bytes -= got;
    }
    return true;
  }
  // Some bytes; at the end of the entry only when end is allowed.
  bool Next(char* out, std::size_t size, std::size_t* got, bool endAllowed = false) {
    if (!open_) {
      if (const ZipResult r = zip_.OpenData(index_); r != kZipOk)
        return failure_.Set(name_, ZipErrorText(r)), false;
      open_ = true;
    }
    const ZipResult r = zip_.ReadData(out, size, got);
    if (r != kZipOk) return failure_.Set(name_, ZipErrorText(r)), false;
    if (*got == 0 && !endAllowed) return failure_.Set(name_, ZipErrorText(kZipFlateFailed)), false;
    position_ += *got;
    return true;
  }

  ZipPackage& zip_;
  int index_;
  std::uint64_t size_;
  std::string name_;
  EntryFailure failure_;
  bool open_ = false;
  std::uint64_t position_ = 0;
  std::vector<char> discard_;
};

// An entry of the package's zip as a package file. index -1: the package has no such entry.
class ZipEntryFile : public PackageFile {
 public:
  ZipEntryFile(ZipPackage& zip, int index, const ZipPackage::Details& details, std::string path,
               std::string unpackedFolder, EntryFailure failure)
      : zip_(zip),
        index_(index),
        details_(details),
        path_(std::move(path)),
        unpackedFolder_(std::move(unpackedFolder)),
        failure_(failure) {}

  const std::string& Path() const override { return path_; }
  bool Exists() override { return index_ >= 0; }
  std::optional<std::uint64_t> Size() override {
    return index_ >= 0 ? std::optional<std::uint64_t>(details_.fullSize) : std::nullopt;
  }

  std::optional<std::string> ReadAll() override {
    if (index_ < 0) return std::nullopt;
    std::string bytes;
    const bool ok = Stream([&](const char* data, std::size_t size) {
      bytes.append(data, size);
      return true;
    });
    return ok ? std::optional<std::string>(std::move(bytes)) : std::nullopt;
  }

  std::unique_ptr<InstallJournal::Source> Open(bool inOrder) override {
    if (index_ < 0) return nullptr;
    if (inOrder)
      return std::make_unique<ZipEntrySource>(zip_, index_, details_.fullSize, details_.info.name, failure_);
    // A patch that reads its data out of order needs it on the disk: unpacked there alone.
    zip_.SetBaseDir(unpackedFolder_);
    if (const ZipResult r = zip_.ExtractEntry(index_, details_.info.name); r != kZipOk) {
      failure_.Set(details_.info.name, ZipErrorText(r), zip_.LastError());
      return nullptr;
    }
    return InstallJournal::FileSource(path_);
  }

  bool InstallAs(InstallJournal& journal, const std::string& destination) override {
    if (index_ < 0) return false;
    bool streamed = false;
    const bool ok = journal.WriteFileWith(
        destination,
        [&](platform::WritableFile& file) {
          std::uint64_t at = 0;
          return streamed = Stream([&](const char* data, std::size_t size) {
                   if (!file.WriteAt(at, data, size)) return false;
                   at += size;
                   return true;
                 });
        },
        [&](const std::string& temp) {
          platform::SetFileTimes(temp, details_.info.accessTime, details_.info.modifyTime);
          platform::SetAttributes(temp, details_.info.attributes);
        });
    // A file that could not be made from the entry fails as an entry that cannot be unpacked would.
    if (!ok && !streamed && failure_.Empty())
      failure_.Set(details_.info.name, journal.error(), journal.errorCode());
    return ok;
  }

 private:
  // The entry's bytes, piece by piece, to sink; its checksum checked at the end.
  bool Stream(const std::function<bool(const char*, std::size_t)>& sink) {
    ZipResult r = zip_.OpenData(index_);
    std::vector<char> buffer(kEntryBuffer);
    bool written = true;
    while (r == kZipOk) {
      std::size_t got = 0;
      r = zip_.ReadData(buffer.data(), buffer.size(), &got);
      if (r != kZipOk || got == 0) break;
      if (!sink(buffer.data(), got)) {
        written = false;
        break;
      }
    }
    const ZipResult closed = zip_.CloseData();
    if (r == kZipOk) r = closed;
    if (written && r != kZipOk) failure_.Set(details_.info.name, ZipErrorText(r));
    return written && r == kZipOk;
  }

  ZipPackage& zip_;
  int index_;
  ZipPackage::Details details_;
  std::string path_;
  std::string unpackedFolder_;
  EntryFailure failure_;
};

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

std::uint32_t FileSizeOf(const std::string& path, bool logErrors) {
  if (!platform::FileExists(path)) {
    if (logErrors) TARN_LOG_ERROR(" pathList.xml %s error in update server", path);
    return 1;
  }
  const std::optional<std::uint64_t> size = platform::FileSize(path);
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

std::uint32_t FileSizeOf(const std::string& path) {
  return FileSizeOf(path, CurrentRunLog() != nullptr);
}

float PackageInstaller::ProgressPercent() const {
  if (installTotalBytes == 0) return 100.0f;
  const double percent =
      static_cast<double>(installDoneBytes) / static_cast<double>(installTotalBytes) * 100.0;
  // Folders count one byte each but are not part of the total, so the sum can pass it slightly.
  return static_cast<float>(std::min(percent, 100.0));
}

void PackageInstaller::AddSize(const std::string& path) {
  // Folders count as one byte, without the error line a file that cannot be measured gets.
  AddBytes(platform::DirExists(path) ? 1 : FileSizeOf(path, logEnabled));
}

void PackageInstaller::AddBytes(std::uint64_t bytes) {
  const std::uint32_t size = static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes, 0xFFFFFFFFu));
  installDoneBytes = size > 0xFFFFFFFFu - installDoneBytes ? 0xFFFFFFFFu : installDoneBytes + size;
  if (onProgress) onProgress(ProgressPercent());
}

// Keeps the journal's account of the failure, or the caller's when the journal has none.
bool PackageInstaller::Failed(const std::string& fallback) {
  InstallJournal& j = Journal();
  lastError = j.error().empty() ? fallback : j.error();
  lastErrorCode = j.errorCode();
  return false;
}

bool PackageInstaller::InstallTree(const std::string& folder, const std::string& topFolder, bool treeFlag) {
  const std::string dir = TrimSeps(folder);
  const std::optional<std::vector<std::string>> entries = platform::ListDir(dir);
  if (!entries) return Failed("cannot read the package folder " + dir);
  if (folder == topFolder) {
    lastError.clear();
    lastErrorCode = 0;
    // Nothing of a package that would write over the installer's own records goes in.
    const std::string own = ControlFileIn(dir + platform::kSep);
    if (!own.empty()) {
      lastError = "the package holds " + own + ", a file the installer keeps for itself; it is refused";
      return false;
    }
  }
  const size_t relativeStart = TrimSeps(topFolder).length() + 1;

  for (const std::string& entry : *entries) {
    const std::string source = dir + platform::kSep + entry;
    const std::string relative = source.substr(std::min(relativeStart, source.size()));
    const std::string destination = instanceDir + relative;
    Journal().ClearError();
    // A link in the game folder must not lead the installation out of it.
    if (!StaysInside(instanceDir, platform::FolderOf(destination))) {
      lastError = destination + " is not inside the game folder";
      lastErrorCode = 0;
      return false;
    }

    if (platform::DirExists(source)) {
      bool ok;
      if (platform::IsDirEmpty(source) || !platform::DirExists(destination)) {
        // A new or empty folder goes in whole; its files are not dispatched one by one.
        AddSize(source);
        ok = Journal().MoveFolder(source, destination) || Failed(destination);
      } else {
        ok = InstallTree(source, topFolder, treeFlag);
      }
      if (!ok) return false;
      continue;
    }

    const std::string lower = Lower(source);
    if (logEnabled) TARN_LOG_MESSAGE("process file is %s!", lower);
    AddSize(source);
    LooseFile file(source);
    LooseFile data(BeforeLastDot(source));
    // The unpacked package is ours and goes after the installation: its files are moved into place.
    if (!ApplyFile(file, &data, lower, destination, treeFlag,
                   [&] { return Journal().MoveFile(source, destination); }))
      return false;
  }
  return true;
}

bool PackageInstaller::ApplyFile(PackageFile& file, PackageFile* data, const std::string& lower,
                                 const std::string& destination, bool treeFlag,
                                 const std::function<bool()>& place) {
  if (EndsWith(lower, ".i") && !treeFlag) {
    // Archives are patched in place: neither the index nor its data file may be a link out.
    if (!StaysInside(instanceDir, destination) || !StaysInside(instanceDir, BeforeLastDot(destination))) {
      lastError = destination + " is not inside the game folder";
      lastErrorCode = 0;
      return false;
    }
    const bool ok = IsNumberedIndex(lower) && data
                        ? ApplyArchivePatch(file, *data, destination, logEnabled, Journal())
                        : MarkIndexEntries(destination, file, Journal());
    if (!ok) return Failed(destination + " could not be patched from " + file.Path());
  } else if (IsNumberedData(lower)) {
    // Used through its index.
  } else if (EndsWithName(lower, "del.lst")) {
    const std::optional<std::string> list = file.ReadAll();
    // A list that cannot be read ends where the reading failed: here, at its start.
    const std::string text = list.value_or(std::string());
    std::size_t at = 0;
    if (!ApplyDeletionList([&] { return at < text.size() ? static_cast<unsigned char>(text[at++]) : EOF; }))
      return lastError.empty() ? Failed(file.Path()) : false;
  } else {
    if (EndsWithAnyName(lower, ProtectionFileNames()) && stopProtection) stopProtection();
    if (!place()) {
      if (logEnabled) {
        TARN_LOG_ERROR(" copy %s to %s failed: %s", file.Path(), destination, Journal().error());
      }
      // A module held open by a running process stays as it is until the next update.
      if (!EndsWithAnyName(lower, LockedModuleNames())) return Failed(destination);
    }
  }
  return true;
}

bool PackageInstaller::InstallPackage(ZipPackage& zip, const std::string& unpackedFolder) {
  lastError.clear();
  lastErrorCode = 0;
  failedEntry.clear();
  failedEntryError.clear();
  const EntryFailure failure{this};
  const std::string folder = TrimSeps(unpackedFolder);

  // Every entry is described before anything is installed: links and names that would leave the folder
  // are left out, as unpacking leaves them out; of files of one name the last counts, as it would have
  // overwritten the others. Folders are keyed apart, so that a file and a folder of one name clash as
  // they would when unpacked.
  struct Entry {
    ZipPackage::Details details;
    std::string name;  // relative, native separators, no trailing one
    bool folder = false;
  };
  std::vector<Entry> entries;
  std::map<std::string, std::size_t> byName;
  ZipEntryInfo all;
  zip.GetEntry(-1, &all);
  for (int i = 0; i < all.index; ++i) {
    Entry e;
    if (const ZipResult r = zip.GetDetails(i, &e.details); r != kZipOk) {
      failure.Set("number " + std::to_string(i), ZipErrorText(r));
      return false;
    }
    if (e.details.symlink) continue;
    e.name = platform::NativePath(e.details.info.name);
    if (!ZipPackage::IsContainedName(e.name)) continue;
    e.folder = (e.details.info.attributes & kZipAttrDirectory) != 0 || e.name.back() == platform::kSep;
    while (e.name.size() > 1 && e.name.back() == platform::kSep) e.name.pop_back();
    // Nothing of a package that would write over the installer's own records goes in, nor anything in a
    // folder named like one.
    for (std::size_t cut = e.name.find(platform::kSep);; cut = e.name.find(platform::kSep, cut + 1)) {
      const std::string part = e.name.substr(0, cut);
      if (IsInstallerControlFile(part)) {
        lastError = "the package holds " + part + ", a file the installer keeps for itself; it is refused";
        return false;
      }
      if (cut == std::string::npos) break;
    }
    byName[e.folder ? e.name + platform::kSep : e.name] = entries.size();
    entries.push_back(std::move(e));
  }

  // Folders this package creates: what lies in them is new, and goes in as plain files, as an unpacked
  // folder that is new to the game folder is moved in whole.
  std::set<std::string> created;
  auto underNewFolder = [&](const std::string& name) {
    for (std::size_t cut = name.find(platform::kSep); cut != std::string::npos;
         cut = name.find(platform::kSep, cut + 1)) {
      const std::string part = name.substr(0, cut);
      if (created.count(part) || !platform::DirExists(instanceDir + part)) return true;
    }
    return false;
  };
  auto makeFolder = [&](const std::string& name, const std::string& entryName) {
    for (std::size_t cut = name.find(platform::kSep);; cut = name.find(platform::kSep, cut + 1)) {
      const std::string part = name.substr(0, cut);
      if (!platform::DirExists(instanceDir + part)) created.insert(part);
      if (cut == std::string::npos) break;
    }
    if (Journal().CreateFolder(instanceDir + name)) return true;
    failure.Set(entryName, Journal().error(), Journal().errorCode());
    return false;
  };

  for (std::size_t k = 0; k < entries.size(); ++k) {
    const Entry& e = entries[k];
    if (byName[e.folder ? e.name + platform::kSep : e.name] != k) continue;
    const std::string source = folder + platform::kSep + e.name;
    const std::string destination = instanceDir + e.name;
    Journal().ClearError();
    // A link in the game folder must not lead the installation out of it.
    const std::string parent = platform::FolderOf(destination);
    if (!StaysInside(instanceDir, parent)) {
      if (const int code = ResolveError(parent)) {
        failure.Set(e.details.info.name, "cannot create " + parent + ": " + platform::ErrorText(code), code);
      } else {
        lastError = destination + " is not inside the game folder";
        lastErrorCode = 0;
      }
      return false;
    }
    const std::size_t slash = e.name.rfind(platform::kSep);
    if (e.folder) {
      if (!makeFolder(e.name, e.details.info.name)) return false;
      AddBytes(0);
      continue;
    }
    const bool plain = underNewFolder(e.name);
    if (slash != std::string::npos && !makeFolder(e.name.substr(0, slash), e.details.info.name)) return false;
    ZipEntryFile file(zip, e.details.info.index, e.details, source, folder, failure);
    if (plain) {
      AddBytes(e.details.fullSize);
      if (!file.InstallAs(Journal(), destination)) return Failed(destination);
      continue;
    }

    const std::string lower = Lower(source);
    if (logEnabled) TARN_LOG_MESSAGE("process file is %s!", lower);
    AddBytes(e.details.fullSize);
    // The data file beside an index, by the name the unpacked package would give it.
    const std::string dataName = e.name.substr(0, e.name.rfind('.'));
    const auto data = byName.find(dataName);
    const bool hasData = data != byName.end();
    ZipEntryFile dataFile(zip, hasData ? entries[data->second].details.info.index : -1,
                          hasData ? entries[data->second].details : ZipPackage::Details(),
                          folder + platform::kSep + dataName, folder, failure);
    if (!ApplyFile(file, &dataFile, lower, destination, false,
                   [&] { return file.InstallAs(Journal(), destination); })) {
      return false;
    }
    // A locked module that stayed as it was is not a failed entry.
    failedEntry.clear();
    failedEntryError.clear();
  }
  return true;
}

bool PackageInstaller::ApplyDeletionList(const std::string& listPath) {
  platform::ReadableFile list;
  if (!list.Open(listPath)) return true;
  char buffer[4096];
  std::size_t have = 0, at = 0;
  return ApplyDeletionList([&]() -> int {
    if (at == have) {
      // A read error ends the list as its end does.
      have = list.Read(buffer, sizeof buffer).value_or(0);
      at = 0;
      if (have == 0) return EOF;
    }
    return static_cast<unsigned char>(buffer[at++]);
  });
}

bool PackageInstaller::ApplyDeletionList(const std::function<int()>& next) {
  bool ok = true;
  const std::string& base = instanceDir;
  std::string name;
  bool overlong = false;
  for (;;) {
    // EOF is also what a read error gives: the list ends there.
    const int c = next();
    if (c == EOF || IsListSpace(c)) {
      // Names are relative to the game folder; one that leaves it, is cut at the length limit or holds
      // a NUL byte would name some other file, so it is skipped. The folder a name lies in is checked
      // with its links resolved, so that a link in the game folder cannot lead the deletion elsewhere;
      // a name that is itself a link removes only the link.
      if (!name.empty() && !overlong && name.find('\0') == std::string::npos &&
          !platform::EscapesBase(name) && StaysInside(base, base + platform::FolderOf(name))) {
        if (IsInstallerControlFile(name)) {
          lastError =
              "del.lst names " + name + ", a file the installer keeps for itself; the package is refused";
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
  return ok;
}

}  // namespace launcher
