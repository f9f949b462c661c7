#include "tidemend/library_path.h"

#include "platform/platform.h"

namespace tidemend {
namespace {

// Set from the library's load-time constructor, which may run before the static objects of this file
// are initialised; a function-local static is ready whenever it is first used.
std::string& Storage() {
  static std::string path;
  return path;
}

}  // namespace

void SetLibraryPath(const std::string& path) {
  Storage() = path;
}

const std::string& LibraryPath() {
  return Storage();
}

std::string LibraryFolder() {
  const std::string& path = Storage();
  for (std::size_t i = path.size(); i > 0; --i) {
    if (platform::IsSep(path[i - 1])) return path.substr(0, i);
  }
  return std::string();
}

}  // namespace tidemend
