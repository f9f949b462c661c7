// The update engine's heavy paths: patching a large resource archive in place, and unpacking a package.
//   bench_update --benchmark_filter=ArchivePatch
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "bench/archive_fixture.h"
#include "launcher/update/archive_index.h"
#include "launcher/update/zip_package.h"
#include "platform/platform.h"
#include "tools/mkpatch/archive_pair.h"
#include "tools/mkpatch/zip_writer.h"

namespace fs = std::filesystem;

namespace {

// mkdtemp fills in the X characters of t's own buffer, so t names the created folder; the result
// ends in a slash so callers can append file names, and is empty when the folder could not be
// made.
std::string TempFolder() {
  std::string t = "/tmp/tarn-bench-XXXXXX";
  return ::mkdtemp(t.data()) ? t + "/" : std::string();
}

// Each iteration copies the installed archive and its index over game/ with timing paused, so
// every timed patch starts from the same unpatched state and only ApplyArchivePatch is measured.
void ArchivePatch(benchmark::State& state) {
  const std::string folder = TempFolder();
  const auto count = static_cast<std::uint32_t>(state.range(0));
  bench::MakeArchives(folder, count);
  fs::create_directories(folder + "game");
  for (auto _ : state) {
    state.PauseTiming();
    fs::copy_file(folder + "installed.dat", folder + "game/0.dat", fs::copy_options::overwrite_existing);
    fs::copy_file(folder + "installed.dat.i", folder + "game/0.dat.i", fs::copy_options::overwrite_existing);
    state.ResumeTiming();
    const bool ok = launcher::ApplyArchivePatch(folder + "package/0.dat.i", folder + "game/0.dat.i", false);
    if (!ok) state.SkipWithError("the patch failed");
  }
  // Items are the package's records: one for every tenth resource plus count / 20 new ones, so
  // 10000 gives 1000 + 500 = 1500 per iteration.
  state.SetItemsProcessed(state.iterations() * (count / 10 + count / 20));
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(fs::file_size(folder + "package/0.dat")));
  platform::DeleteTree(folder);
}
BENCHMARK(ArchivePatch)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The package is built once before the timed loop; each iteration opens it, extracts every entry
// under out and closes it again.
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
    auto zip = launcher::ZipPackage::Open(folder + "p.upd");
    zip->SetBaseDir(folder + "out");
    launcher::ZipEntryInfo info;
    // Entry -1 stands for the package as a whole, and its index field is read as the number of
    // entries for the loop below.
    zip->GetEntry(-1, &info);
    const int count = info.index;
    for (int i = 0; i < count; ++i) {
      zip->GetEntry(i, &info);
      if (zip->ExtractEntry(i, info.name) != launcher::kZipOk) state.SkipWithError("an entry failed");
    }
    zip->Close();
  }
  state.SetItemsProcessed(state.iterations() * files);
  // Counts uncompressed entry bytes: 200 files of 16384 bytes give 3,276,800 bytes per iteration.
  state.SetBytesProcessed(state.iterations() * files * 16384);
  platform::DeleteTree(folder);
}
BENCHMARK(Unpack)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace
