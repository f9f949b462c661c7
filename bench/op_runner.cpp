// One operation of ours per run, timed from outside by scripts/bench.sh beside the tool a user would
// use instead:
//   tarn-bench-op md5 FILE                     the digest a downloaded file is checked with
//   tarn-bench-op download URL FILE            one download with the library's helper
//   tarn-bench-op session MANIFEST_URL FOLDER  a patch session: download and verify every package
//   tarn-bench-op unzip PACKAGE FOLDER         unpack a package
//   tarn-bench-op archives FOLDER COUNT        make an archive pair of COUNT records (setup)
//   tarn-bench-op archive-patch FOLDER         patch FOLDER/game/0.dat from FOLDER/package
//   tarn-bench-op plain-patch FOLDER           the same bytes moved by plain pread/pwrite: the floor
#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/archive_fixture.h"
#include "common/download/download.h"
#include "launcher/update/archive_index.h"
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
  auto zip = launcher::ZipPackage::Open(wxString::FromUTF8(package));
  if (!zip || zip->SetBaseDir(wxString::FromUTF8(folder)) != launcher::kZipOk) return 1;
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
  return launcher::ApplyArchivePatch(wxString::FromUTF8(folder + "/package/0.dat.i"),
                                     wxString::FromUTF8(folder + "/game/0.dat.i"), false)
             ? 0
             : 1;
}

// Every byte of the package's data appended to the installed data in 1 MiB blocks, and the installed
// index read and written again whole: what a patch has to move at the least.
int PlainPatch(const std::string& folder) {
  const int from = ::open((folder + "/package/0.dat").c_str(), O_RDONLY);
  const int to = ::open((folder + "/game/0.dat").c_str(), O_WRONLY);
  if (from < 0 || to < 0) return 1;
  off_t at = ::lseek(to, 0, SEEK_END);
  std::vector<char> block(1 << 20);
  off_t read = 0;
  ssize_t got;
  while ((got = ::pread(from, block.data(), block.size(), read)) > 0) {
    if (::pwrite(to, block.data(), static_cast<size_t>(got), at) != got) return 1;
    read += got;
    at += got;
  }
  ::fsync(to);
  ::close(from);
  ::close(to);
  const auto index = platform::ReadWholeFile(folder + "/game/0.dat.i");
  return index && platform::WriteFileDurably(folder + "/game/0.dat.i", *index) ? 0 : 1;
}

}  // namespace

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
  std::fprintf(stderr, "usage: see the head of bench/op_runner.cpp\n");
  return 2;
}
