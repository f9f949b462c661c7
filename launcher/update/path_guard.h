// Keeps names that come from a package or a list inside the folder they are meant for.
#pragma once

#include <string>

namespace launcher {

// True when target, with the links that exist on its way resolved, lies at or below base. Both are
// UTF-8 paths with either separator; neither needs to exist.
bool StaysInside(const std::string& base, const std::string& target);

}  // namespace launcher
