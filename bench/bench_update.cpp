// The update engine's heavy paths: patching a large resource archive in place, and unpacking a package.
//   bench_update --benchmark_filter=ArchivePatch
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "launcher/update/archive_index.h"
#include "launcher/update/zip_package.h"
#include "platform/platform.h"
#include "tools/mkpatch/archive_pair.h"
#include "tools/mkpatch/zip_writer.h"

namespace fs = std::filesystem;

namespace {

std::string TempFolder() {
  std::string t = "/tmp/tarn-bench-XXXXXX";
  return ::mkdtemp(t.data()) ? t + "/" : std::string();
}

// An installed pair of count resources of 2 KiB, and a package that changes every tenth resource
// (a third smaller, a third larger, a third the same size) and adds count / 20 new ones.
void MakeArchives(const std::string& folder, std::uint32_t count) {
  std::mt19937 random(7);
  mkpatch::IndexFile installed;
  installed.header = mkpatch::DefaultHeader();
  std::string data(static_cast<std::size_t>(count) * 2048, '\0');
  for (char& c : data) c = static_cast<char>(random());
  for (std::uint32_t k = 0; k < count; ++k) {
    mkpatch::Record r;
    r.offset = k * 2048;
    r.size = 2048;
    installed.records.push_back(r);
  }
  mkpatch::WriteWholeFile(folder + "installed.dat", data);
  mkpatch::WriteIndex(folder + "installed.dat.i", installed, mkpatch::kInstalledRecord);

  mkpatch::IndexFile package;
  package.header = installed.header;
  std::string packageData;
  const std::uint32_t sizes[] = {1024, 2048, 4096};
  for (std::uint32_t k = 0; k < count; k += 10) {
    mkpatch::Record r;
    r.offset = static_cast<std::uint32_t>(packageData.size());
    r.size = sizes[(k / 10) % 3];
    r.target = k;
    packageData.append(r.size, static_cast<char>(k));
    package.records.push_back(r);
  }
  for (std::uint32_t n = 0; n < count / 20; ++n) {
    mkpatch::Record r;
    r.offset = static_cast<std::uint32_t>(packageData.size());
    r.size = 3000;
    r.target = count + n;
    packageData.append(r.size, 'n');
    package.records.push_back(r);
  }
  fs::create_directories(folder + "package");
  mkpatch::WriteWholeFile(folder + "package/0.dat", packageData);
  mkpatch::WriteIndex(folder + "package/0.dat.i", package, mkpatch::kPackageRecord);
}

void ArchivePatch(benchmark::State& state) {
  const std::string folder = TempFolder();
  const auto count = static_cast<std::uint32_t>(state.range(0));
  MakeArchives(folder, count);
  fs::create_directories(folder + "game");
  for (auto _ : state) {
    state.PauseTiming();
    fs::copy_file(folder + "installed.dat", folder + "game/0.dat", fs::copy_options::overwrite_existing);
    fs::copy_file(folder + "installed.dat.i", folder + "game/0.dat.i", fs::copy_options::overwrite_existing);
    state.ResumeTiming();
    const bool ok = launcher::ApplyArchivePatch(wxString::FromUTF8(folder + "package/0.dat.i"),
                                                wxString::FromUTF8(folder + "game/0.dat.i"), false);
    if (!ok) state.SkipWithError("the patch failed");
  }
  state.SetItemsProcessed(state.iterations() * (count / 10 + count / 20));
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(fs::file_size(folder + "package/0.dat")));
  platform::DeleteTree(folder);
}
BENCHMARK(ArchivePatch)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void Unpack(benchmark::State& state) {
  const std::string folder = TempFolder();
  const auto files = static_cast<int>(state.range(0));
  std::mt19937 random(9);
  {
    mkpatch::ZipWriter zip;
    zip.Open(folder + "p.upd");
    for (int i = 0; i < files; ++i) {
      std::string bytes(16384, '\0');
      for (std::size_t b = 0; b < bytes.size(); b += 4) bytes[b] = static_cast<char>(random() % 16);
      zip.AddBytes("d" + std::to_string(i % 8) + "/f" + std::to_string(i), bytes, 1700000000, 0644);
    }
    zip.Close();
  }
  for (auto _ : state) {
    auto zip = launcher::ZipPackage::Open(wxString::FromUTF8(folder + "p.upd"));
    zip->SetBaseDir(wxString::FromUTF8(folder + "out"));
    launcher::ZipEntryInfo info;
    zip->GetEntry(-1, &info);
    const int count = info.index;
    for (int i = 0; i < count; ++i) {
      zip->GetEntry(i, &info);
      if (zip->ExtractEntry(i, info.name) != launcher::kZipOk) state.SkipWithError("an entry failed");
    }
    zip->Close();
  }
  state.SetItemsProcessed(state.iterations() * files);
  state.SetBytesProcessed(state.iterations() * files * 16384);
  platform::DeleteTree(folder);
}
BENCHMARK(Unpack)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace
