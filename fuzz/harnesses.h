// The fuzz harnesses: each takes one input of any bytes and feeds it to one reader of outside data.
// libFuzzer drives them one per program (fuzz_<name>, see CMakeLists.txt); the test suite replays
// every file of corpus/<name>/ through the same functions in the normal build.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzz {

using Harness = int (*)(const std::uint8_t* data, std::size_t size);

int FuzzZipPackage(const std::uint8_t* data, std::size_t size);
int FuzzArchiveIndex(const std::uint8_t* data, std::size_t size);
int FuzzServerList(const std::uint8_t* data, std::size_t size);
int FuzzPatchManifest(const std::uint8_t* data, std::size_t size);
int FuzzFileList(const std::uint8_t* data, std::size_t size);
int FuzzLayout(const std::uint8_t* data, std::size_t size);
int FuzzScrambledIni(const std::uint8_t* data, std::size_t size);
int FuzzReleaseIndex(const std::uint8_t* data, std::size_t size);

struct HarnessEntry {
  const char* name;  // also the corpus folder's name
  Harness run;
};

constexpr HarnessEntry kHarnesses[] = {
    {"zip_package", &FuzzZipPackage},     {"archive_index", &FuzzArchiveIndex},
    {"server_list", &FuzzServerList},     {"patch_manifest", &FuzzPatchManifest},
    {"file_list", &FuzzFileList},         {"layout", &FuzzLayout},
    {"scrambled_ini", &FuzzScrambledIni}, {"release_index", &FuzzReleaseIndex},
};

}  // namespace fuzz
