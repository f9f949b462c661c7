// The readers of the resource archives' indexes, and one package applied to an installed pair. The
// first byte splits the rest into the package index and the installed index.
#include "fuzz/harnesses.h"
#include "fuzz/scratch.h"
#include "launcher/update/archive_index.h"
#include "platform/platform.h"

namespace fuzz {

int FuzzArchiveIndex(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  EnsureToolkit();
  const std::string& scratch = FreshScratch();
  const std::size_t split = 1 + (size - 1) * data[0] / 255;
  const std::string package = scratch + "package/1.dat";
  const std::string installed = scratch + "game/1.dat";
  platform::CreateDirs(scratch + "package");
  platform::CreateDirs(scratch + "game");
  WriteBytes(package + ".i", data + 1, split - 1);
  WriteBytes(installed + ".i", data + split, size - split);
  // Data files of a few kilobytes, so that records may point inside or outside them.
  const std::string filler(4096, 'd');
  WriteBytes(package, reinterpret_cast<const std::uint8_t*>(filler.data()), filler.size());
  WriteBytes(installed, reinterpret_cast<const std::uint8_t*>(filler.data()), filler.size() / 2);

  launcher::ArchiveIndex index;
  index.path = package + ".i";
  launcher::ReadPackageIndexFile(index);
  index = launcher::ArchiveIndex();
  index.path = installed;
  launcher::ReadInstalledIndexOfData(index);
  launcher::ApplyArchivePatch(package + ".i", installed + ".i", false);
  return 0;
}

}  // namespace fuzz
