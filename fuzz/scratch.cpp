/*
 * Gives the harnesses one temporary folder per process. mkdtemp creates it on first use, each
 * FreshScratch call wipes and recreates it, and an exit hook removes it. WriteBytes fills files
 * there, and EnsureToolkit starts the toolkit's base library once.
 */
#include "fuzz/scratch.h"

#include <wx/init.h>

#include <cstdlib>
#include <fstream>

#include "platform/platform.h"

namespace fuzz {
namespace {

std::string MakeFolder() {
  std::string pattern = "/tmp/tarn-fuzz-XXXXXX";
  const char* made = ::mkdtemp(pattern.data());
  return made ? std::string(made) + "/" : std::string("/tmp/");
}

}  // namespace

const std::string& FreshScratch() {
  static const std::string folder = MakeFolder();
  // The exit hook is registered once, only after folder has been made.
  static const bool removedAtExit = [] {
    std::atexit([] { platform::DeleteTree(folder); });
    return true;
  }();
  (void)removedAtExit;
  platform::DeleteTree(folder);
  platform::CreateDirs(folder);
  return folder;
}

void WriteBytes(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void EnsureToolkit() {
  static const bool ready = wxInitialize();
  (void)ready;
}

}  // namespace fuzz
