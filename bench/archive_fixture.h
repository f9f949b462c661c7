// The archive pair the archive-patching benchmarks work on.
#pragma once

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>

#include "platform/platform.h"
#include "tools/mkpatch/archive_pair.h"

namespace bench {

// An installed pair of count resources of 2 KiB, and a package that changes every tenth resource
// (a third smaller, a third larger, a third the same size) and adds count / 20 new ones.
inline void MakeArchives(const std::string& folder, std::uint32_t count) {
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
  platform::WriteFileDurably(folder + "installed.dat", data);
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
  std::filesystem::create_directories(folder + "package");
  platform::WriteFileDurably(folder + "package/0.dat", packageData);
  mkpatch::WriteIndex(folder + "package/0.dat.i", package, mkpatch::kPackageRecord);
}

}  // namespace bench
