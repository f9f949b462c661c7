// One operation of ours per run, timed from outside by scripts/bench.sh beside the tool a user would
// use instead:
//   tarn-bench-op md5 FILE                     the digest a downloaded file is checked with
//   tarn-bench-op download URL FILE            one download with the library's helper
//   tarn-bench-op session MANIFEST_URL FOLDER  a patch session: download and verify every package
//   tarn-bench-op unzip PACKAGE FOLDER         unpack a package
//   tarn-bench-op archives FOLDER COUNT        make an archive pair of COUNT records (setup)
//   tarn-bench-op archive-patch FOLDER         patch FOLDER/game/0.dat from FOLDER/package
//   tarn-bench-op plain-patch FOLDER           the same bytes moved by plain pread/pwrite: the floor
//   tarn-bench-op install PACKAGE GAME         install an update package into the game folder as the
//                                              launcher does: from the zip under the journal
//   tarn-bench-op repair-check GAME INDEX_URL SHA256 STORE_URL VERSION
//                                              check a sound game folder against its release, as the
//                                              launcher's repair does (nothing is fetched but the index)
#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/archive_fixture.h"
#include "common/download/download.h"
#include "launcher/update/archive_index.h"
#include "launcher/update/game_repair.h"
#include "launcher/update/install_journal.h"
#include "launcher/update/install_tree.h"
#include "launcher/update/zip_package.h"
#include "platform/platform.h"
#include "tidemend/file_digest.h"
#include "tidemend/library_path.h"
#include "tidemend/live_patch_imp.h"
#include "tidemend/protection_files.h"

namespace {

int Md5(const std::string& file) {
  std::printf("%s\n", tidemend::FileDigest(file).c_str());
  return 0;
}

int Download(const std::string& url, const std::string& file) {
  CURL* handle = curl_easy_init();
  // Quiet, as curl -s is.
  const int ok = DownloadToFile(handle, wxString::FromUTF8(url), wxString::FromUTF8(file), 1, nullptr);
  curl_easy_cleanup(handle);
  return ok == 1 ? 0 : 1;
}

int Session(const std::string& manifestUrl, const std::string& folder) {
  tidemend::SetLibraryPath(folder + "/Tidemend.so");
  for (const char* name : tidemend::kProtectionFiles) {
    if (!platform::FileExists(folder + "/" + name)) platform::WriteFileDurably(folder + "/" + name, "guard");
  }
  platform::SetMessageBoxHandler([](const platform::MessageBoxRequest& box) {
    std::fprintf(stderr, "%s: %s\n", box.caption.c_str(), box.text.c_str());
    return platform::kAnswerOk;
  });
  CLivePatchImp patch;
  const std::wstring url = wxString::FromUTF8(manifestUrl).ToStdWstring();
  if (!patch.LoadManifest(url.c_str(), L"1.0")) return 1;
  return patch.RunPatches("1.0", "1.0") && patch.GetReachedVersion() != "1.0" ? 0 : 1;
}

int Unzip(const std::string& package, const std::string& folder) {
  auto zip = launcher::ZipPackage::Open(package);
  if (!zip || zip->SetBaseDir(folder) != launcher::kZipOk) return 1;
  launcher::ZipEntryInfo all;
  zip->GetEntry(-1, &all);
  for (int i = 0; i < all.index; ++i) {
    launcher::ZipEntryInfo entry;
    zip->GetEntry(i, &entry);
    if (zip->ExtractEntry(i, entry.name) != launcher::kZipOk) return 1;
  }
  zip->Close();
  return 0;
}

int ArchivePatch(const std::string& folder) {
  return launcher::ApplyArchivePatch(folder + "/package/0.dat.i", folder + "/game/0.dat.i", false) ? 0 : 1;
}

std::uint32_t Le32(const char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// The same patch as plainly as it goes: each package resource read with pread and written with pwrite
// over its installed place when it fits, else at the end; the index changed in memory and written once.
// No checks, no journal: the floor a patch can reach.
int PlainPatch(const std::string& folder) {
  const auto packageIndex = platform::ReadWholeFile(folder + "/package/0.dat.i");
  auto index = platform::ReadWholeFile(folder + "/game/0.dat.i");
  const int from = ::open((folder + "/package/0.dat").c_str(), O_RDONLY);
  const int to = ::open((folder + "/game/0.dat").c_str(), O_RDWR);
  if (!packageIndex || !index || from < 0 || to < 0) return 1;
  constexpr std::size_t kHeader = 136, kInstalled = 20, kPackage = 24;
  const std::uint32_t count = static_cast<std::uint32_t>((index->size() - kHeader) / kInstalled);
  std::uint32_t appended = 0;
  off_t end = ::lseek(to, 0, SEEK_END);
  std::vector<char> bytes;
  for (std::size_t at = kHeader; at + kPackage <= packageIndex->size(); at += kPackage) {
    const char* record = packageIndex->data() + at;
    const std::uint32_t offset = Le32(record), size = Le32(record + 4), target = Le32(record + 20);
    bytes.resize(size);
    if (::pread(from, bytes.data(), size, offset) != static_cast<ssize_t>(size)) return 1;
    char* installed = target < count ? &(*index)[kHeader + std::size_t{target} * kInstalled] : nullptr;
    if (installed && Le32(installed) != 0xFFFFFFFFu && size <= Le32(installed + 4)) {
      if (::pwrite(to, bytes.data(), size, Le32(installed)) != static_cast<ssize_t>(size)) return 1;
      std::memcpy(installed + 4, record + 4, 16);
    } else {
      if (::pwrite(to, bytes.data(), size, end) != static_cast<ssize_t>(size)) return 1;
      char fresh[kInstalled];
      const std::uint32_t placed = static_cast<std::uint32_t>(end);
      std::memcpy(fresh, &placed, 4);
      std::memcpy(fresh + 4, record + 4, 16);
      if (installed) {
        std::memcpy(installed, fresh, kInstalled);
      } else {
        index->append(fresh, kInstalled);
        ++appended;
      }
      end += size;
    }
  }
  ::fsync(to);
  ::close(from);
  ::close(to);
  return platform::WriteFileDurably(folder + "/game/0.dat.i", *index) ? 0 : 1;
}

int Install(const std::string& package, std::string game) {
  if (game.empty() || game.back() != '/') game += '/';
  auto zip = launcher::ZipPackage::Open(package);
  if (!zip) return 1;
  launcher::InstallJournal journal(game);
  launcher::PackageInstaller installer;
  installer.instanceDir = game;
  installer.journal = &journal;
  installer.installTotalBytes =
      static_cast<std::uint32_t>(std::min<std::uint64_t>(zip->ListedBytes(), 0xFFFFFFFFu));
  const std::string unpacked = game + "temp/unpacked";
  if (journal.Begin() && installer.InstallPackage(*zip, unpacked) && journal.Commit("1.1", "1.0") &&
      journal.Finish())
    return 0;
  std::fprintf(stderr, "%s\n", installer.lastError.c_str());
  return 1;
}

}  // namespace

int RepairCheck(std::string game, const std::vector<std::string>& a) {
  if (game.empty() || game.back() != '/') game += '/';
  const trust::TrustedKeys keys;
  launcher::GameRepair repair(game, {a[4], a[1], a[2], a[3]}, keys);
  if (!repair.Run()) {
    std::fprintf(stderr, "%s\n", repair.progress().error.c_str());
    return 1;
  }
  return repair.progress().repaired == 0 ? 0 : 1;
}

int main(int argc, char** argv) {
  const std::vector<std::string> a(argv + 1, argv + argc);
  if (a.size() == 2 && a[0] == "md5") return Md5(a[1]);
  if (a.size() == 3 && a[0] == "download") return Download(a[1], a[2]);
  if (a.size() == 3 && a[0] == "session") return Session(a[1], a[2]);
  if (a.size() == 3 && a[0] == "unzip") return Unzip(a[1], a[2]);
  if (a.size() == 3 && a[0] == "archives") {
    bench::MakeArchives(a[1] + "/", static_cast<std::uint32_t>(std::stoul(a[2])));
    return 0;
  }
  if (a.size() == 2 && a[0] == "archive-patch") return ArchivePatch(a[1]);
  if (a.size() == 2 && a[0] == "plain-patch") return PlainPatch(a[1]);
  if (a.size() == 3 && a[0] == "install") return Install(a[1], a[2]);
  if (a.size() == 6 && a[0] == "repair-check") {
    curl_global_init(CURL_GLOBAL_ALL);
    return RepairCheck(a[1], {a.begin() + 1, a.end()});
  }
  std::fprintf(stderr, "usage: see the head of bench/op_runner.cpp\n");
  return 2;
}
