/*
 * Path helpers that treat "\" and "/" alike, for names written with either separator.
 */
#include "platform.h"

namespace platform {

std::string NativePath(const std::string& path) {
  std::string out = path;
  for (char& c : out) {
    if (IsSep(c)) c = kSep;
  }
  return out;
}

std::string FolderOf(const std::string& path) {
  std::size_t cut = path.size();
  while (cut > 0 && !IsSep(path[cut - 1])) --cut;
  return path.substr(0, cut);
}

bool EscapesBase(const std::string& relative) {
  if (relative.empty()) return false;
  if (IsSep(relative[0])) return true;
  if (relative.size() >= 2 && relative[1] == ':') return true;
  // Each component between separators is compared whole: "a/../b" escapes, while "a/..b" and "..."
  // do not.
  std::size_t start = 0;
  while (start <= relative.size()) {
    std::size_t end = start;
    while (end < relative.size() && !IsSep(relative[end])) ++end;
    if (relative.compare(start, end - start, "..") == 0 && end - start == 2) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace platform
