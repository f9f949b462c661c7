// A game folder as the operator tools see it: its folders and regular files by relative path ("/"
// separated), and the names the launcher dispatches on.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace mkpatch {

// Relative path ("/" separated) -> is a folder.
using Tree = std::map<std::string, bool>;

// Every folder and regular file below root that excluded does not name (a folder named there is not
// entered). Symbolic links are left out with a warning: packages and releases carry files and folders
// only. False when a folder cannot be read.
bool WalkGameFolder(const std::string& root, const std::function<bool(const std::string& rel)>& excluded,
                    Tree* tree, std::vector<std::string>* warnings, std::string* error);

// The launcher's dispatch tests, on the lower-cased path: a name is the whole last component.
bool HasName(const std::string& lowerRel, const std::string& name);
bool IsNumberedIndex(const std::string& lowerRel);  // 0.dat.i, 1.dat.i, 2.dat.i
bool IsNumberedData(const std::string& lowerRel);   // 0.dat, 1.dat, 2.dat
bool IsIndex(const std::string& lowerRel);          // any *.i

std::string Lower(std::string s);

}  // namespace mkpatch
