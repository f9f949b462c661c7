/*
 * Builds a reproducible zip from a skin folder. ListSkinFiles walks the folder, skips names
 * starting with "." and anything that is not a regular file, and returns sorted relative paths
 * with "/" separators. PackFolder rejects an archive path inside the folder, then writes each
 * listed file through AddEntry into a ".partial" file beside the archive. It renames that file
 * into place only after every step succeeds and removes it otherwise. Every entry uses deflate at
 * best compression, one fixed time and no extra fields.
 */
#include "tools/skinpack/skin_pack.h"

#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/platform.h"

namespace skinpack {

namespace fs = std::filesystem;

namespace {

// Above this the entry would need Zip64, which skins never do and older readers do not understand.
constexpr std::uintmax_t kMaxEntryBytes = 0xFFFFFFFFu - 1;

// Only the last component is tested, so a hidden folder is caught once, when the iterator reaches
// the folder itself.
bool IsHidden(const fs::path& name) {
  const std::string text = name.filename().string();
  return !text.empty() && text[0] == '.';
}

bool HasNonAscii(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) > 0x7F; });
}

void SetError(std::string* error, const std::string& text) {
  if (error) *error = text;
}

// 1980-01-01 00:00:00, the earliest time a zip entry can carry.
zip_fileinfo FixedFileInfo() {
  // Zero-initialisation leaves the clock fields and attributes at zero, and a dosDate of 0 lets
  // minizip derive the stored date from tmz_date.
  zip_fileinfo info{};
  info.tmz_date.tm_year = 1980;
  info.tmz_date.tm_mon = 0;
  info.tmz_date.tm_mday = 1;
  info.dosDate = 0;
  info.internal_fa = 0;
  info.external_fa = 0;
  return info;
}

bool AddEntry(zipFile zip, const fs::path& source, const std::string& name, std::string* error) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(source, ec);
  if (ec) {
    SetError(error, "cannot read " + source.string() + ": " + ec.message());
    return false;
  }
  // The zip64 argument below is 0, so entries get plain 32-bit headers; this limit keeps each size
  // within them.
  if (size > kMaxEntryBytes) {
    SetError(error, source.string() + " is too large for a skin archive");
    return false;
  }
  std::ifstream in(source, std::ios::binary);
  if (!in) {
    SetError(error, "cannot open " + source.string());
    return false;
  }
  const zip_fileinfo info = FixedFileInfo();
  // Bit 11 marks the name as UTF-8 for readers that would otherwise take it as code page 437.
  const uLong flags = HasNonAscii(name) ? 0x800 : 0;
  if (zipOpenNewFileInZip4_64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                              Z_BEST_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr,
                              0, 0, flags, 0) != ZIP_OK) {
    SetError(error, "cannot add " + name + " to the archive");
    return false;
  }
  char buffer[65536];
  bool ok = true;
  // A short final read sets eof and fail but gcount still reports its bytes. A 70000-byte file is
  // therefore written as 65536 bytes and then 4464.
  while (ok && in) {
    in.read(buffer, sizeof buffer);
    const std::streamsize got = in.gcount();
    if (got > 0 && zipWriteInFileInZip(zip, buffer, static_cast<unsigned>(got)) != ZIP_OK) ok = false;
  }
  // Reaching the end of the file sets failbit, not badbit, so only a real read error fails here.
  if (in.bad()) ok = false;
  // The entry is closed even after a write failure, so the later zipClose still finishes the
  // container.
  if (zipCloseFileInZip(zip) != ZIP_OK) ok = false;
  if (!ok) SetError(error, "cannot pack " + source.string());
  return ok;
}

bool Inside(const fs::path& path, const fs::path& folder) {
  std::error_code ec;
  const fs::path p = fs::weakly_canonical(path, ec);
  if (ec) return false;
  const fs::path f = fs::weakly_canonical(folder, ec);
  if (ec) return false;
  // For folder /s/skin, path /s/skin/a.png matches and has a component left over, so it is inside.
  // /s/skin itself and /s/skinny/a.png are not.
  auto [folderEnd, pathPos] = std::mismatch(f.begin(), f.end(), p.begin(), p.end());
  return folderEnd == f.end() && pathPos != p.end();
}

}  // namespace

std::vector<std::string> ListSkinFiles(const std::string& folder, std::string* error) {
  std::vector<std::string> files;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    SetError(error, folder + " is not a folder");
    return files;
  }
  fs::recursive_directory_iterator it(folder, ec);
  const fs::recursive_directory_iterator end;
  for (; !ec && it != end; it.increment(ec)) {
    if (IsHidden(it->path())) {
      // Skipping recursion here keeps everything below a hidden folder out of the listing.
      if (it->is_directory(ec)) it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file(ec)) continue;
    files.push_back(fs::relative(it->path(), folder, ec).generic_string());
    if (ec) break;
  }
  if (ec) {
    SetError(error, "cannot read " + folder + ": " + ec.message());
    return {};
  }
  // Sorting makes the order independent of the order the directory iterator happens to return.
  std::sort(files.begin(), files.end());
  return files;
}

bool PackFolder(const std::string& folder, const std::string& archive, std::string* error) {
  if (Inside(archive, folder)) {
    SetError(error, "the archive " + archive + " would be inside the folder it packs");
    return false;
  }
  std::string listError;
  const std::vector<std::string> files = ListSkinFiles(folder, &listError);
  if (files.empty()) {
    // An empty list means either a read error or no files, and listError tells which.
    SetError(error, listError.empty() ? folder + " holds no files to pack" : listError);
    return false;
  }
  const std::string partial = archive + ".partial";
  zipFile zip = zipOpen64(partial.c_str(), APPEND_STATUS_CREATE);
  if (!zip) {
    SetError(error, "cannot create " + partial);
    return false;
  }
  bool ok = true;
  for (const std::string& name : files) {
    if (!AddEntry(zip, fs::path(folder) / fs::path(name), name, error)) {
      ok = false;
      break;
    }
  }
  // zipClose runs on every path, but an error from it is reported only when no earlier error was
  // recorded.
  if (zipClose(zip, nullptr) != ZIP_OK && ok) {
    SetError(error, "cannot finish " + partial);
    ok = false;
  }
  if (ok && !platform::RenameFile(partial, archive)) {
    SetError(error, "cannot move " + partial + " to " + archive + ": " +
                        platform::ErrorText(platform::LastErrorCode()));
    ok = false;
  }
  if (!ok) platform::RemoveFile(partial);
  return ok;
}

}  // namespace skinpack
