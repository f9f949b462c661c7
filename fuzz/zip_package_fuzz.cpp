// The zip reader on any bytes: open, describe every entry, extract the small ones below a scratch
// folder, close. Names must never leave the folder; nothing may crash.
#include "fuzz/harnesses.h"
#include "fuzz/scratch.h"
#include "launcher/update/zip_package.h"
#include "platform/platform.h"

namespace fuzz {

int FuzzZipPackage(const std::uint8_t* data, std::size_t size) {
  EnsureToolkit();
  const std::string& scratch = FreshScratch();
  const std::string archive = scratch + "package.upd";
  WriteBytes(archive, data, size);
  auto zip = launcher::ZipPackage::Open(archive);
  if (!zip) return 0;
  const std::string out = scratch + "out/";
  platform::CreateDirs(out);
  zip->SetBaseDir(out);
  launcher::ZipEntryInfo all;
  if (zip->GetEntry(-1, &all) == launcher::kZipOk) {
    // A few entries, each at most a mebibyte unpacked: enough to reach every path of the reader
    // without filling the disk with a crafted bomb.
    const int count = all.index < 64 ? all.index : 64;
    for (int i = 0; i < count; ++i) {
      launcher::ZipEntryInfo entry;
      if (zip->GetEntry(i, &entry) != launcher::kZipOk) continue;
      if (entry.size >= 0 && entry.size <= (1 << 20)) zip->ExtractEntry(i, entry.name);
    }
  }
  zip->Close();
  return 0;
}

}  // namespace fuzz
