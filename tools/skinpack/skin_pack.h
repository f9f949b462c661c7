// Packing a skin folder into the skin archive (bt.dat). The archive is reproducible: entries in byte
// order of their paths, one fixed time stamp, no extra fields, so an unchanged skin packs to the same
// bytes on every machine with the same zlib.
#pragma once

#include <string>
#include <vector>

namespace skinpack {

// The files to pack, as paths relative to folder with "/" separators, sorted by byte value. Hidden
// files and folders (names starting with ".") are left out. Empty with error set when the folder
// cannot be read.
std::vector<std::string> ListSkinFiles(const std::string& folder, std::string* error);

// Packs every file of ListSkinFiles(folder) into archive, replacing it. The archive is written beside
// its final name and moved there only when complete, so a failed run leaves the old archive alone.
// A folder without files is an error, as is an archive inside the folder being packed.
bool PackFolder(const std::string& folder, const std::string& archive, std::string* error);

}  // namespace skinpack
