// The library's own folders below its folder: "data/xxurlw" for documents, "data/partial" for files on
// their way, "temp" for packages without a folder of their own. The library writes and deletes in
// them, so none may be a symbolic link or lie behind one: the writes and the clean-up would reach
// whatever folder the link names.
#pragma once

#include <string>

namespace tidemend {

constexpr char kWorkingFolderName[] = "data/xxurlw";
constexpr char kPartialFolderName[] = "data/partial";
constexpr char kTempFolderName[] = "temp";

// True when path itself is a symbolic link (a dangling one too).
bool IsLink(const std::string& path);

// The first of base + relative and its folders below base (relative's components, "\" or "/"
// separated) that is a symbolic link; empty when none is. Missing components are no links. base
// itself is the caller's to trust.
std::string LinkBelow(const std::string& base, const std::string& relative);

enum class WorkFolder {
  kReady,     // base + relative is a real folder, reached through real folders only
  kLink,      // it, or a folder on the way below base, is a symbolic link: nothing was created
  kUnusable,  // something that is not a folder is in the way, or a folder could not be made
};

// Makes base + relative a real folder, creating the missing components one at a time, each only
// after the one above it was found to be a real folder. link, when given, receives the link found.
WorkFolder PrepareWorkFolder(const std::string& base, const std::string& relative,
                             std::string* link = nullptr);

}  // namespace tidemend
