/*
 * Walks a game folder into a Tree of relative paths and supplies the launcher's name tests on
 * lower-cased paths. WalkFolder recurses depth-first and asks excluded about each child before
 * looking at it, so an excluded folder is neither recorded nor entered. The name tests compare
 * whole last path components.
 */
#include "tools/mkpatch/game_tree.h"

#include <cctype>
#include <filesystem>
#include <optional>
#include <system_error>

#include "platform/platform.h"

namespace fs = std::filesystem;

namespace mkpatch {
namespace {

bool WalkFolder(const std::string& root, const std::string& rel,
                const std::function<bool(const std::string&)>& excluded, Tree* tree,
                std::vector<std::string>* warnings, std::string* error) {
  const std::string folder = rel.empty() ? root : root + "/" + rel;
  std::optional<std::vector<std::string>> names = platform::ListDir(folder);
  if (!names) {
    *error = "cannot read folder " + folder;
    return false;
  }
  for (const std::string& name : *names) {
    const std::string child = rel.empty() ? name : rel + "/" + name;
    // excluded receives the "/"-separated path relative to root, such as "data/0.dat".
    if (excluded && excluded(child)) continue;
    std::error_code ec;
    // symlink_status does not follow the link, so a link to a folder is reported as a link and
    // never walked into; a status that cannot be read is neither folder nor file and is skipped.
    const fs::file_status st = fs::symlink_status(fs::u8path(root + "/" + child), ec);
    if (fs::is_symlink(st)) {
      warnings->push_back(child + ": a symbolic link, left out (packages carry files and folders only)");
      continue;
    }
    // Entries that are neither folders nor regular files get no entry and no warning.
    if (fs::is_directory(st)) {
      (*tree)[child] = true;
      // A failure deeper down ends the whole walk at once; entries already added stay in tree.
      if (!WalkFolder(root, child, excluded, tree, warnings, error)) return false;
    } else if (fs::is_regular_file(st)) {
      (*tree)[child] = false;
    }
  }
  return true;
}

}  // namespace

bool WalkGameFolder(const std::string& root, const std::function<bool(const std::string& rel)>& excluded,
                    Tree* tree, std::vector<std::string>* warnings, std::string* error) {
  return WalkFolder(root, "", excluded, tree, warnings, error);
}

bool HasName(const std::string& lowerRel, const std::string& name) {
  if (lowerRel.size() < name.size() ||
      lowerRel.compare(lowerRel.size() - name.size(), name.size(), name) != 0)
    return false;
  // The name must start the last component: for "a/10.dat" and "0.dat" the tail matches, but the
  // character before it is '1', not '/', so the result is false.
  return lowerRel.size() == name.size() || lowerRel[lowerRel.size() - name.size() - 1] == '/';
}

bool IsNumberedIndex(const std::string& l) {
  return HasName(l, "0.dat.i") || HasName(l, "1.dat.i") || HasName(l, "2.dat.i");
}

bool IsNumberedData(const std::string& l) {
  return HasName(l, "0.dat") || HasName(l, "1.dat") || HasName(l, "2.dat");
}

bool IsIndex(const std::string& l) {
  // Any path ending in ".i" counts, whatever comes before it.
  return l.size() >= 2 && l.compare(l.size() - 2, 2, ".i") == 0;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace mkpatch
