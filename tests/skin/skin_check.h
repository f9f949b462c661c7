// Checks of a skin archive against what the launcher's windows expect of it: the files of every variant,
// the control names each window looks up, the images the layouts name, and the geometry that makes the
// overlaid windows read as one window. Each check returns its problems as "file: text" lines; an empty
// list means the skin passes.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace skincheck {

// Entries of a skin archive: name as stored -> bytes.
using Archive = std::map<std::string, std::string>;
using Problems = std::vector<std::string>;

std::optional<Archive> ReadArchive(const std::string& path, std::string* error);

// The entry that the kit would find for name: case and "\" versus "/" do not matter. Null when absent.
const std::string* FindEntry(const Archive& archive, const std::string& name);

// Every skin file of every variant and the registration window's bitmaps.
Problems CheckFiles(const Archive& archive);
// Each layout parses, has a sized Window root, names every control its window looks up, with a usable
// kind and values, and keeps its controls inside itself.
Problems CheckLayouts(const Archive& archive);
// Every image and offline page a layout names is in the archive.
Problems CheckImages(const Archive& archive);
// Every PNG or BMP a layout names has exactly the size of the control (or window) that shows it, so
// nothing is drawn stretched.
Problems CheckImageSizes(const Archive& archive);
// Per variant: the main window fits its screen, the overlaid windows lie inside it without overlapping
// each other or covering its buttons, the settings backdrop fits, and the server popup drops up to just
// above ServerBtn for any number of rows.
Problems CheckPlacement(const Archive& archive);
// The registration window's bitmaps with their sizes.
Problems CheckRegisterImages(const Archive& archive);

Problems CheckAll(const Archive& archive);

// Every skin file the windows load, each variant's file of a window separately.
std::vector<std::string> ExpectedSkinFiles();
// Skin file -> the control names its window looks up.
std::map<std::string, std::vector<std::string>> RequiredControls();

}  // namespace skincheck
