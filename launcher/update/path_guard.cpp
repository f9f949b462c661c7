/*
 * Checks that a path stays within a base folder by comparing the canonical forms of both, element
 * by element.
 */
#include "launcher/update/path_guard.h"

#include <filesystem>
#include <system_error>

#include "platform/platform.h"

namespace fs = std::filesystem;

namespace launcher {

bool StaysInside(const std::string& base, const std::string& target) {
  std::error_code ec;
  // Trailing separators are dropped, keeping a lone root, because a trailing one would end the
  // base's element list with an empty element that target does not have.
  std::string b = platform::NativePath(base);
  while (b.size() > 1 && b.back() == platform::kSep) b.pop_back();
  const fs::path cb = fs::weakly_canonical(fs::u8path(b), ec);
  if (ec) return false;
  const fs::path ct = fs::weakly_canonical(fs::u8path(platform::NativePath(target)), ec);
  if (ec) return false;
  auto ti = ct.begin();
  // Each base element must match target's element at the same place: base /g and target /g/../x
  // canonicalise to /g and /x, and x differs from g, so the result is false.
  for (auto bi = cb.begin(); bi != cb.end(); ++bi, ++ti) {
    if (ti == ct.end() || *bi != *ti) return false;
  }
  return true;
}

}  // namespace launcher
