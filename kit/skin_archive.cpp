// Where skin files and images come from: the resource zip (bt.dat) when it exists, else the resource
// folder itself, which is handy while a skin is being made.
#include <unzip.h>

#include <algorithm>
#include <cctype>
#include <mutex>

#include "kit/core.h"

namespace kit {

namespace {

// Nothing in a skin is this large; a bigger entry is a broken or hostile archive.
constexpr unsigned long long kMaxEntryBytes = 64ULL * 1024 * 1024;

// The mutex guards the three strings, which may be set and read from different threads.
struct SkinPlaces {
  std::mutex mutex;
  std::string instancePath;
  std::string resourcePath;
  std::string resourceZip;
};

SkinPlaces& Places() {
  static SkinPlaces places;
  return places;
}

// A separator is appended so that folder + relative name forms a path. An empty folder stays
// empty, so the getters' fallbacks still apply.
std::string WithSeparator(std::string folder) {
  if (!folder.empty() && !platform::IsSep(folder.back())) folder += platform::kSep;
  return folder;
}

// Treats a leading separator, or a drive letter as in "C:", as absolute.
bool IsAbsolute(const std::string& path) {
  return !path.empty() && (platform::IsSep(path[0]) || (path.size() > 1 && path[1] == ':'));
}

// Example: ".\img\a.png" becomes "./img/a.png" and then "img/a.png".
std::string Normalise(const std::string& name) {
  std::string result = name;
  std::replace(result.begin(), result.end(), '\\', '/');
  while (result.compare(0, 2, "./") == 0) result.erase(0, 2);
  return result;
}

bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The size from the entry header is checked before anything is allocated. The running size is
// checked again while reading, in case the header understates it.
std::optional<std::string> ReadCurrentEntry(unzFile zip, const unz_file_info64& info) {
  if (info.uncompressed_size > kMaxEntryBytes) return std::nullopt;
  if (unzOpenCurrentFile(zip) != UNZ_OK) return std::nullopt;
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(info.uncompressed_size));
  char buffer[16384];
  int got = 0;
  while ((got = unzReadCurrentFile(zip, buffer, sizeof buffer)) > 0) {
    bytes.append(buffer, static_cast<std::size_t>(got));
    if (bytes.size() > kMaxEntryBytes) break;
  }
  // Closing checks the CRC of an entry read to its end.
  int closed = unzCloseCurrentFile(zip);
  // A read error (negative got), a failed close or an oversized entry all give nullopt rather than
  // partial bytes.
  if (got < 0 || closed != UNZ_OK || bytes.size() > kMaxEntryBytes) return std::nullopt;
  return bytes;
}

// Names inside skins were written on Windows, so the lookup ignores case and the separator.
std::optional<std::string> ReadFromZip(const std::string& zipPath, const std::string& name) {
  // The archive is opened afresh for each read, and the first entry whose normalised name matches
  // wins.
  unzFile zip = unzOpen64(zipPath.c_str());
  if (!zip) return std::nullopt;
  std::optional<std::string> result;
  for (int step = unzGoToFirstFile(zip); step == UNZ_OK; step = unzGoToNextFile(zip)) {
    unz_file_info64 info;
    char entryName[1024];
    if (unzGetCurrentFileInfo64(zip, &info, entryName, sizeof entryName, nullptr, 0, nullptr, 0) != UNZ_OK)
      break;
    // The requested name was already normalised by ReadResource, so only the entry's name needs
    // normalising here.
    if (SameNameIgnoringCase(Normalise(entryName), name)) {
      result = ReadCurrentEntry(zip, info);
      break;
    }
  }
  unzClose(zip);
  return result;
}

}  // namespace

void SetInstancePath(const std::string& folder) {
  std::lock_guard<std::mutex> lock(Places().mutex);
  Places().instancePath = WithSeparator(folder);
}

// The lock is released before the fallback, so GetResourcePath can call this while not holding it.
std::string GetInstancePath() {
  {
    std::lock_guard<std::mutex> lock(Places().mutex);
    if (!Places().instancePath.empty()) return Places().instancePath;
  }
  return platform::ExecutableDir();
}

void SetResourcePath(const std::string& folder) {
  std::lock_guard<std::mutex> lock(Places().mutex);
  Places().resourcePath = WithSeparator(folder);
}

// The fallback chain is the resource path, then the instance path, then the executable's folder.
std::string GetResourcePath() {
  {
    std::lock_guard<std::mutex> lock(Places().mutex);
    if (!Places().resourcePath.empty()) return Places().resourcePath;
  }
  return GetInstancePath();
}

void SetResourceZip(const std::string& name) {
  std::lock_guard<std::mutex> lock(Places().mutex);
  Places().resourceZip = name;
}

std::string GetResourceZip() {
  std::lock_guard<std::mutex> lock(Places().mutex);
  return Places().resourceZip;
}

// Rejects empty names, folder names ending in '/' and names that escape the base folder. A
// relative zip name is resolved against the resource folder.
std::optional<std::string> ReadResource(const std::string& name) {
  std::string relative = Normalise(name);
  if (relative.empty() || relative.back() == '/' || platform::EscapesBase(relative)) return std::nullopt;
  const std::string folder = GetResourcePath();
  const std::string zip = GetResourceZip();
  if (!zip.empty()) {
    std::string zipPath = IsAbsolute(zip) ? zip : folder + zip;
    // Once the archive exists, a name missing from it gives nullopt; the folder is not consulted.
    if (platform::FileExists(zipPath)) return ReadFromZip(zipPath, relative);
  }
  return platform::ReadWholeFile(folder + platform::NativePath(relative));
}

}  // namespace kit
