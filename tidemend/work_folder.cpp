#include "tidemend/work_folder.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/platform.h"

namespace tidemend {
namespace {

namespace fs = std::filesystem;

// base + relative and each folder on the way to it, outermost first.
std::vector<std::string> Steps(const std::string& base, const std::string& relative) {
  std::vector<std::string> steps;
  std::string path = base;
  if (!path.empty() && !platform::IsSep(path.back())) path += platform::kSep;
  std::string component;
  for (std::size_t i = 0; i <= relative.size(); ++i) {
    if (i < relative.size() && !platform::IsSep(relative[i])) {
      component += relative[i];
      continue;
    }
    if (component.empty()) continue;
    path += component;
    steps.push_back(path);
    path += platform::kSep;
    component.clear();
  }
  return steps;
}

}  // namespace

// symlink_status never follows the last component of its path.
bool IsLink(const std::string& path) {
  std::error_code ec;
  return fs::is_symlink(fs::symlink_status(platform::NativePath(path), ec));
}

std::string LinkBelow(const std::string& base, const std::string& relative) {
  for (const std::string& step : Steps(base, relative)) {
    if (IsLink(step)) return step;
  }
  return std::string();
}

WorkFolder PrepareWorkFolder(const std::string& base, const std::string& relative, std::string* link) {
  for (const std::string& step : Steps(base, relative)) {
    std::error_code ec;
    fs::file_status status = fs::symlink_status(step, ec);
    if (!fs::exists(status)) {
      // The parent is a real folder by now, so this creates exactly one folder, inside it.
      if (!platform::CreateDirs(step)) return WorkFolder::kUnusable;
      status = fs::symlink_status(step, ec);
    }
    if (fs::is_symlink(status)) {
      if (link) *link = step;
      return WorkFolder::kLink;
    }
    if (!fs::is_directory(status)) return WorkFolder::kUnusable;
  }
  return WorkFolder::kReady;
}

}  // namespace tidemend
