// The full path of the library's own file, recorded when the library is loaded. Every local path of a
// patch session is built from its folder.
#pragma once

#include <string>

namespace tidemend {

void SetLibraryPath(const std::string& path);
const std::string& LibraryPath();
// The path up to and including its last separator; empty when the path has none.
std::string LibraryFolder();

}  // namespace tidemend
