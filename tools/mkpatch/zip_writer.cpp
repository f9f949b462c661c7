#include "tools/mkpatch/zip_writer.h"

#include <sys/stat.h>
#include <zip.h>

#include <fstream>
#include <vector>

#include "platform/platform.h"

namespace mkpatch {
namespace {

constexpr unsigned kMadeOnUnix = 3;
constexpr unsigned kZipVersion = 20;

zipFile Handle(void* z) {
  return static_cast<zipFile>(z);
}

unsigned long DosDateTime(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  if (tm.tm_year < 80) return (0u << 25) | (1u << 21) | (1u << 16);  // 1980-01-01 00:00
  return (static_cast<unsigned long>(tm.tm_year - 80) << 25) |
         (static_cast<unsigned long>(tm.tm_mon + 1) << 21) | (static_cast<unsigned long>(tm.tm_mday) << 16) |
         (static_cast<unsigned long>(tm.tm_hour) << 11) | (static_cast<unsigned long>(tm.tm_min) << 5) |
         (static_cast<unsigned long>(tm.tm_sec / 2));
}

// Info-ZIP extended timestamp with the modification time only.
std::string TimestampField(std::time_t t) {
  std::string f = {'U', 'T', 5, 0, 1};
  const auto v = static_cast<std::uint32_t>(t);
  for (int i = 0; i < 4; ++i) f.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return f;
}

}  // namespace

ZipWriter::~ZipWriter() {
  if (zip_) zipClose(Handle(zip_), nullptr);
}

bool ZipWriter::Open(const std::string& path) {
  zip_ = zipOpen64(platform::NativePath(path).c_str(), APPEND_STATUS_CREATE);
  return zip_ != nullptr;
}

bool ZipWriter::OpenEntry(const std::string& name, std::time_t modified, unsigned mode, bool directory,
                          bool large) {
  if (!zip_) return false;
  zip_fileinfo info{};
  info.dosDate = DosDateTime(modified);
  info.external_fa = (static_cast<unsigned long>((directory ? S_IFDIR : S_IFREG) | (mode & 07777)) << 16) |
                     (directory ? 0x10u : 0u) | ((mode & S_IWUSR) ? 0u : 0x1u);
  const std::string extra = TimestampField(modified);
  const int err = zipOpenNewFileInZip4_64(
      Handle(zip_), name.c_str(), &info, extra.data(), static_cast<uInt>(extra.size()), extra.data(),
      static_cast<uInt>(extra.size()), nullptr, directory ? 0 : Z_DEFLATED,
      directory ? 0 : Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0,
      (kMadeOnUnix << 8) | kZipVersion, 0, large ? 1 : 0);
  return err == ZIP_OK;
}

bool ZipWriter::AddBytes(const std::string& name, const std::string& bytes, std::time_t modified,
                         unsigned mode) {
  if (!OpenEntry(name, modified, mode, false, bytes.size() >= 0xFFFFFFFFull)) return false;
  bool ok = true;
  std::size_t at = 0;
  while (ok && at < bytes.size()) {
    const std::size_t n = std::min<std::size_t>(bytes.size() - at, 1u << 20);
    ok = zipWriteInFileInZip(Handle(zip_), bytes.data() + at, static_cast<unsigned>(n)) == ZIP_OK;
    at += n;
  }
  ok = zipCloseFileInZip(Handle(zip_)) == ZIP_OK && ok;
  if (ok) ++entries_;
  return ok;
}

bool ZipWriter::AddFile(const std::string& name, const std::string& path) {
  struct stat st;
  if (::stat(platform::NativePath(path).c_str(), &st) != 0) return false;
  std::ifstream in(platform::NativePath(path), std::ios::binary);
  if (!in) return false;
  const bool large = static_cast<std::uint64_t>(st.st_size) >= 0xFFFFFFFFull;
  if (!OpenEntry(name, st.st_mtime, st.st_mode, false, large)) return false;
  bool ok = true;
  std::vector<char> buffer(1u << 16);
  while (ok && in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const std::streamsize n = in.gcount();
    if (n > 0) ok = zipWriteInFileInZip(Handle(zip_), buffer.data(), static_cast<unsigned>(n)) == ZIP_OK;
  }
  if (in.bad()) ok = false;
  ok = zipCloseFileInZip(Handle(zip_)) == ZIP_OK && ok;
  if (ok) ++entries_;
  return ok;
}

bool ZipWriter::AddDirectory(const std::string& name, std::time_t modified) {
  std::string n = name;
  if (n.empty() || n.back() != '/') n += '/';
  if (!OpenEntry(n, modified, 0755, true, false)) return false;
  const bool ok = zipCloseFileInZip(Handle(zip_)) == ZIP_OK;
  if (ok) ++entries_;
  return ok;
}

bool ZipWriter::Close() {
  if (!zip_) return false;
  const bool ok = zipClose(Handle(zip_), nullptr) == ZIP_OK;
  zip_ = nullptr;
  return ok;
}

}  // namespace mkpatch
