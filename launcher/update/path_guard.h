// Path names in the update: keeps names that come from a package or a list inside the folder they are
// meant for.
#pragma once

#include <string>

namespace launcher {

// True when target, with the links that exist on its way resolved, lies at or below base. Both are
// UTF-8 paths with either separator; neither needs to exist.
bool StaysInside(const std::string& base, const std::string& target);

// True when path ends with end, byte for byte (an extension, a suffix of ours, a name).
inline bool EndsWith(const std::string& path, const std::string& end) {
  return path.size() >= end.size() && path.compare(path.size() - end.size(), end.size(), end) == 0;
}

}  // namespace launcher
