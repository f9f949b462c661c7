// Builds the update packages the launcher installs, from game folders on the operator's disk.
//
// An ".upd" package is a copy of the part of the game folder that changed, with three kinds of special
// files the launcher treats apart: partial resource archives (0.dat / 1.dat / 2.dat with a 24-byte-record
// index naming the installed record each resource replaces), index-only updates (any other ".i"), and
// del.lst, the files to remove. What an ".upd" cannot express — another index whose records keep local
// data — goes into a companion ".tre" package, whose indexes the launcher copies whole.
#pragma once

#include <string>
#include <vector>

namespace mkpatch {

struct BuildOptions {
  // Relative paths ("/" separated) left out of the package, with everything below them.
  std::vector<std::string> exclude;
};

struct BuildReport {
  std::vector<std::string> warnings;
  std::string treePackage;  // the companion ".tre" written, or empty
  int copiedFiles = 0;
  int patchedArchives = 0;  // partial archives written
  int patchedRecords = 0;
  int indexOnlyUpdates = 0;
  int deletions = 0;
};

// The package that takes a game folder from oldDir to newDir.
bool BuildDiff(const std::string& oldDir, const std::string& newDir, const std::string& outPath,
               const BuildOptions& options, BuildReport* report, std::string* error);
// A package of the whole folder, for a fresh client (installed over a folder without game files).
bool BuildBase(const std::string& newDir, const std::string& outPath, const BuildOptions& options,
               BuildReport* report, std::string* error);
// A launcher package: the folder's files with launcherupdate.exe at the top.
bool BuildLauncherPackage(const std::string& dir, const std::string& outPath, std::string* error);

// The companion name: out without its ".upd" ending, plus "-indexes.tre".
std::string TreePackagePath(const std::string& outPath);

}  // namespace mkpatch
