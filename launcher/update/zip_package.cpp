#include "launcher/update/zip_package.h"

#include <unzip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <system_error>

#include "launcher/core/text.h"
#include "launcher/update/path_guard.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace launcher {
namespace {

constexpr std::size_t kBufferSize = 16384;
constexpr std::uint16_t kExtendedTimestampTag = 0x5455;  // "UT"

unzFile Handle(void* archive) {
  return static_cast<unzFile>(archive);
}

bool EndsWithSep(const std::string& s) {
  return !s.empty() && (s.back() == '\\' || s.back() == '/');
}

// The bytes of the first character of a UTF-8 name.
std::size_t FirstCharLength(const std::string& name) {
  const unsigned char lead = static_cast<unsigned char>(name[0]);
  return lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// A stored name as the package gives it: UTF-8, or nothing at all when it is not valid UTF-8, so that
// such an entry is never written.
std::string StoredName(const char* bytes, std::size_t length) {
  return Utf8(wxString::FromUTF8(bytes, length));
}

// minizip's codes for the archive's own structure.
ZipResult FromUnz(int err) {
  if (err == UNZ_OK) return kZipOk;
  if (err == UNZ_BADZIPFILE) return kZipCorrupt;
  return kZipReadFailed;
}

std::time_t FromDosDateTime(unsigned long dosDate) {
  const unsigned date = static_cast<unsigned>(dosDate >> 16) & 0xFFFF;
  const unsigned time = static_cast<unsigned>(dosDate) & 0xFFFF;
  std::tm tm{};
  tm.tm_year = 1980 + static_cast<int>((date >> 9) & 0x7F) - 1900;
  tm.tm_mon = static_cast<int>((date >> 5) & 0x0F) - 1;
  tm.tm_mday = static_cast<int>(date & 0x1F);
  tm.tm_hour = static_cast<int>((time >> 11) & 0x1F);
  tm.tm_min = static_cast<int>((time >> 5) & 0x3F);
  tm.tm_sec = static_cast<int>(time & 0x1F) * 2;
  tm.tm_isdst = -1;  // the archive stores local time
  const std::time_t t = std::mktime(&tm);
  return t == static_cast<std::time_t>(-1) ? 0 : t;
}

std::uint32_t Le32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// The Info-ZIP extended timestamp in a local extra field replaces the MS-DOS times it carries.
void ApplyExtendedTimestamp(const std::vector<unsigned char>& extra, ZipEntryInfo* info) {
  std::size_t at = 0;
  while (at + 4 <= extra.size()) {
    const std::uint16_t tag = static_cast<std::uint16_t>(extra[at] | (extra[at + 1] << 8));
    const std::size_t size = static_cast<std::size_t>(extra[at + 2] | (extra[at + 3] << 8));
    if (tag == kExtendedTimestampTag) {
      const std::size_t end = std::min(extra.size(), at + 4 + size);
      std::size_t p = at + 4;
      if (p >= end) return;
      const unsigned flags = extra[p++];
      std::time_t* fields[3] = {&info->modifyTime, &info->accessTime, &info->createTime};
      for (int bit = 0; bit < 3; ++bit) {
        if (!(flags & (1u << bit))) continue;
        if (p + 4 > end) return;
        *fields[bit] = static_cast<std::time_t>(Le32(&extra[p]));
        p += 4;
      }
      return;
    }
    // The full 16-bit size: stepping by its low byte alone would land inside a record of 256 bytes
    // or more and read its data as headers.
    at += 4 + size;
  }
}

// minizip cannot open an archive whose end record starts the file, which is what an archive without
// entries is; such a package is valid and simply installs nothing.
bool IsEmptyArchive(const std::string& path) {
  constexpr std::size_t kEndRecord = 22;
  platform::ReadableFile file;
  if (!file.Open(path)) return false;
  unsigned char end[kEndRecord];
  const bool whole = file.Read(end, kEndRecord).value_or(0) == kEndRecord;
  const long size = static_cast<long>(file.Size().value_or(0));
  if (!whole || end[0] != 'P' || end[1] != 'K' || end[2] != 5 || end[3] != 6) return false;
  for (int i = 4; i < 20; ++i) {
    if (end[i] != 0) return false;  // disk numbers, entry counts, directory size and offset
  }
  const long commentLength = end[20] | (end[21] << 8);
  return size == static_cast<long>(kEndRecord) + commentLength;
}

bool IsDosHost(unsigned host) {
  return host == 0 || host == 7 || host == 11 || host == 14;
}

// Why a contained name could not be resolved against the folders that exist: 0 when it could. A link
// loop is a link like any other.
int ResolveError(const std::string& path) {
  std::error_code ec;
  static_cast<void>(fs::weakly_canonical(fs::u8path(path), ec));
  return ec && ec.value() != ELOOP ? ec.value() : 0;
}

// Creates base when missing, then base + folder with all missing parents.
void EnsureFolderPath(const std::string& base, const std::string& folder) {
  if (!base.empty() && !platform::DirExists(base)) platform::CreateDirs(base);
  if (!folder.empty()) platform::CreateDirs(base + folder);
}

}  // namespace

std::string ZipErrorText(ZipResult result) {
  char text[32];
  std::snprintf(text, sizeof text, "zip error 0x%x", static_cast<unsigned>(result));
  return text;
}

ZipPackage::ZipPackage(void* archive, int count) : archive_(archive), count_(count), open_(true) {
  baseDir_ = platform::CurrentDir();
  if (!EndsWithSep(baseDir_)) baseDir_ += platform::kSep;
}

ZipPackage::~ZipPackage() {
  Close();
}

std::unique_ptr<ZipPackage> ZipPackage::Open(const std::string& path, ZipResult* result) {
  if (result) *result = kZipNoFile;
  if (!platform::FileExists(path)) return nullptr;
  unzFile archive = unzOpen64(path.c_str());
  if (!archive) {
    if (!IsEmptyArchive(path)) return nullptr;
    if (result) *result = kZipOk;
    return std::unique_ptr<ZipPackage>(new ZipPackage(nullptr, 0));
  }
  unz_global_info64 global{};
  if (unzGetGlobalInfo64(archive, &global) != UNZ_OK ||
      global.number_entry > static_cast<ZPOS64_T>(std::numeric_limits<int>::max())) {
    unzClose(archive);
    return nullptr;
  }
  if (result) *result = kZipOk;
  return std::unique_ptr<ZipPackage>(new ZipPackage(archive, static_cast<int>(global.number_entry)));
}

ZipResult ZipPackage::SetBaseDir(const std::string& folder) {
  baseDir_ = folder;
  if (!EndsWithSep(baseDir_)) baseDir_ += platform::kSep;
  return kZipOk;
}

ZipResult ZipPackage::CloseOpenEntry() {
  if (!entryOpen_) return kZipOk;
  entryOpen_ = false;
  return unzCloseCurrentFile(Handle(archive_)) == UNZ_OK ? kZipOk : kZipFlateFailed;
}

ZipResult ZipPackage::MoveTo(int index) {
  if (position_ < 0 || index < position_) {
    if (unzGoToFirstFile(Handle(archive_)) != UNZ_OK) {
      position_ = -1;
      return kZipReadFailed;
    }
    position_ = 0;
  }
  while (position_ < index) {
    if (unzGoToNextFile(Handle(archive_)) != UNZ_OK) {
      position_ = -1;
      return kZipReadFailed;
    }
    ++position_;
  }
  return kZipOk;
}

std::string ZipPackage::SafeName(std::string name) {
  static const char* const kUpLevels[] = {"\\..\\", "\\../", "/../", "/..\\"};
  for (;;) {
    // A drive letter is one character, which in UTF-8 may take several bytes.
    if (!name.empty() && name.length() > FirstCharLength(name) && name[FirstCharLength(name)] == ':') {
      name.erase(0, FirstCharLength(name) + 1);
      continue;
    }
    if (!name.empty() && (name[0] == '\\' || name[0] == '/')) {
      name.erase(0, 1);
      continue;
    }
    bool dropped = false;
    for (const char* up : kUpLevels) {
      const size_t at = name.find(up);
      if (at != std::string::npos) {
        name.erase(0, at + 4);
        dropped = true;
        break;
      }
    }
    if (!dropped) return name;
  }
}

bool ZipPackage::IsContainedName(const std::string& name) {
  if (name.empty() || name.find('\0') != std::string::npos) return false;
  return !platform::EscapesBase(name);
}

ZipResult ZipPackage::Describe(int index, Details* out) {
  if (ZipResult r = MoveTo(index); r != kZipOk) return r;
  unzFile zip = Handle(archive_);
  unz_file_info64 fi{};
  int err = unzGetCurrentFileInfo64(zip, &fi, nullptr, 0, nullptr, 0, nullptr, 0);
  if (err != UNZ_OK) return FromUnz(err);
  std::vector<char> rawName(fi.size_filename + 1, '\0');
  err = unzGetCurrentFileInfo64(zip, &fi, rawName.data(), static_cast<uLong>(rawName.size()), nullptr, 0,
                                nullptr, 0);
  if (err != UNZ_OK) return FromUnz(err);

  // The local extra field is read through a raw open, which also checks the local header.
  int method = 0;
  int level = 0;
  err = unzOpenCurrentFile2(zip, &method, &level, 1);
  if (err != UNZ_OK) return FromUnz(err);
  std::vector<unsigned char> extra;
  const int extraSize = unzGetLocalExtrafield(zip, nullptr, 0);
  if (extraSize > 0) {
    extra.resize(static_cast<std::size_t>(extraSize));
    if (unzGetLocalExtrafield(zip, extra.data(), static_cast<unsigned>(extra.size())) != extraSize) {
      unzCloseCurrentFile(zip);
      return kZipReadFailed;
    }
  }
  unzCloseCurrentFile(zip);
  if (extraSize < 0) return kZipReadFailed;

  Details d;
  ZipEntryInfo& info = d.info;
  info.index = index;
  info.name = SafeName(StoredName(rawName.data(), fi.size_filename));

  const unsigned host = static_cast<unsigned>(fi.version >> 8) & 0xFF;
  const std::uint32_t ext = static_cast<std::uint32_t>(fi.external_fa);
  if (IsDosHost(host)) {
    info.attributes =
        ext & (kZipAttrReadOnly | kZipAttrHidden | kZipAttrSystem | kZipAttrDirectory | kZipAttrArchive);
  } else {
    info.attributes = kZipAttrArchive;
    if (ext & 0x40000000u) info.attributes |= kZipAttrDirectory;
    if (!(ext & 0x800000u)) info.attributes |= kZipAttrReadOnly;
    d.symlink = ((ext >> 16) & 0170000u) == 0120000u;
  }
  d.encrypted = (fi.flag & 1) != 0;

  info.modifyTime = info.accessTime = info.createTime = FromDosDateTime(fi.dosDate);
  ApplyExtendedTimestamp(extra, &info);

  info.compressedSize = static_cast<std::int32_t>(fi.compressed_size);
  info.size = static_cast<std::int32_t>(fi.uncompressed_size);
  d.fullSize = fi.uncompressed_size;
  *out = d;
  cached_ = d;
  cachedIndex_ = index;
  return kZipOk;
}

ZipResult ZipPackage::GetEntry(int index, ZipEntryInfo* info) {
  if (!open_ || index < -1 || index >= count_) return kZipBadArgument;
  CloseOpenEntry();
  if (index == cachedIndex_) {
    *info = cached_.info;
    return kZipOk;
  }
  if (index == -1) {
    *info = ZipEntryInfo();
    info->index = count_;
    return kZipOk;
  }
  Details d;
  const ZipResult r = Describe(index, &d);
  if (r == kZipOk) *info = d.info;
  return r;
}

std::uint64_t ZipPackage::ListedBytes() {
  if (!open_ || !archive_) return 0;
  CloseOpenEntry();
  unzFile zip = Handle(archive_);
  std::uint64_t total = 0;
  // Walks minizip's position through the central directory; the next entry asked for is sought anew.
  position_ = -1;
  for (int err = unzGoToFirstFile(zip); err == UNZ_OK; err = unzGoToNextFile(zip)) {
    unz_file_info64 fi{};
    if (unzGetCurrentFileInfo64(zip, &fi, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) break;
    const std::uint64_t size = fi.uncompressed_size;
    total = size > std::numeric_limits<std::uint64_t>::max() - total
                ? std::numeric_limits<std::uint64_t>::max()
                : total + size;
  }
  return total;
}

ZipResult ZipPackage::ExtractEntry(int index, const std::string& name) {
  lastError_ = 0;
  if (!open_) return kZipBadArgument;
  CloseOpenEntry();
  if (index < 0 || index >= count_) return kZipBadArgument;
  Details entry;
  if (ZipResult r = Locate(index, &entry); r != kZipOk) return r;
  // A link could point anywhere; packages carry files and folders only.
  if (entry.symlink) return kZipBadArgument;

  const std::string relative = platform::NativePath(name);
  if (!IsContainedName(relative)) return kZipBadArgument;
  const std::string& base = baseDir_;

  const bool isDirectory =
      (entry.info.attributes & kZipAttrDirectory) != 0 || relative.back() == platform::kSep;
  const std::string outputPath = base + relative;
  if (!StaysInside(base, outputPath)) {
    // A name that stays inside by its text but cannot even be looked up (a part too long for the file
    // system) cannot be created either: the entry fails, rather than being skipped as one that leaves.
    lastError_ = ResolveError(outputPath);
    return lastError_ != 0 ? kZipNoFile : kZipBadArgument;
  }
  if (isDirectory) {
    EnsureFolderPath(base, relative);
    if (platform::DirExists(outputPath)) return kZipOk;
    lastError_ = platform::LastErrorCode();
    return kZipNoFile;
  }

  const std::size_t cut = relative.rfind(platform::kSep);
  const std::string folderPart = cut == std::string::npos ? std::string() : relative.substr(0, cut + 1);
  EnsureFolderPath(base, folderPart);
  return WriteEntryData(outputPath, entry);
}

ZipResult ZipPackage::WriteEntryData(const std::string& outputPath, const Details& entry) {
  std::error_code ec;
  const fs::path out = fs::u8path(outputPath);
  // Replace what is there, but never write through a link or into a folder.
  const fs::file_status st = fs::symlink_status(out, ec);
  if (fs::is_directory(st)) {
    lastError_ = EISDIR;
    return kZipNoFile;
  }
  if ((fs::exists(st) || fs::is_symlink(st)) && !platform::RemoveFile(outputPath)) {
    lastError_ = platform::LastErrorCode();
    return kZipNoFile;
  }

  platform::WritableFile file;
  if (!file.Open(outputPath, platform::WritableFile::Mode::kCreate)) {
    lastError_ = platform::LastErrorCode();
    return kZipNoFile;
  }

  ZipResult result = OpenData(entry.info.index);
  if (result == kZipOk) {
    if (buffer_.empty()) buffer_.resize(kBufferSize);
    std::uint64_t written = 0;
    for (;;) {
      std::size_t n = 0;
      result = ReadData(buffer_.data(), buffer_.size(), &n);
      if (result != kZipOk || n == 0) break;
      if (!file.WriteAt(written, buffer_.data(), n)) {
        lastError_ = platform::LastErrorCode();
        result = kZipWriteFailed;
        break;
      }
      written += n;
    }
    // Closing after the whole entry checks its CRC.
    if (CloseData() != kZipOk && result == kZipOk) result = kZipFlateFailed;
  }
  if (!file.Close() && result == kZipOk) {
    lastError_ = platform::LastErrorCode();
    result = kZipWriteFailed;
  }

  if (result == kZipOk) platform::SetFileTimes(outputPath, entry.info.accessTime, entry.info.modifyTime);
  platform::SetAttributes(outputPath, entry.info.attributes);
  return result;
}

ZipResult ZipPackage::Locate(int index, Details* out) {
  if (index != cachedIndex_) return Describe(index, out);
  *out = cached_;
  return MoveTo(index);
}

ZipResult ZipPackage::GetDetails(int index, Details* out) {
  if (!open_ || index < 0 || index >= count_) return kZipBadArgument;
  CloseOpenEntry();
  if (index == cachedIndex_) {
    *out = cached_;
    return kZipOk;
  }
  return Describe(index, out);
}

ZipResult ZipPackage::OpenData(int index) {
  if (!open_ || index < 0 || index >= count_) return kZipBadArgument;
  CloseOpenEntry();
  Details entry;
  if (ZipResult r = Locate(index, &entry); r != kZipOk) return r;
  if (entry.symlink) return kZipBadArgument;
  if (entry.encrypted) return kZipPassword;
  if (int err = unzOpenCurrentFile(Handle(archive_)); err != UNZ_OK) return FromUnz(err);
  entryOpen_ = true;
  dataRead_ = 0;
  dataSize_ = entry.fullSize;
  return kZipOk;
}

ZipResult ZipPackage::ReadData(char* out, std::size_t size, std::size_t* got) {
  *got = 0;
  if (!entryOpen_) return kZipBadArgument;
  if (size == 0) return kZipOk;
  const unsigned ask = static_cast<unsigned>(std::min<std::size_t>(size, std::size_t{1} << 30));
  const int n = unzReadCurrentFile(Handle(archive_), out, ask);
  if (n < 0) return n == UNZ_ERRNO ? kZipReadFailed : kZipFlateFailed;
  // minizip also answers 0 when the compressed data ran out early.
  if (n == 0) return dataRead_ == dataSize_ ? kZipOk : kZipFlateFailed;
  dataRead_ += static_cast<std::uint64_t>(n);
  *got = static_cast<std::size_t>(n);
  return kZipOk;
}

ZipResult ZipPackage::CloseData() {
  return CloseOpenEntry();
}

ZipResult ZipPackage::Close() {
  if (!open_) return kZipOk;
  open_ = false;
  if (!archive_) return kZipOk;
  CloseOpenEntry();
  unzClose(Handle(archive_));
  archive_ = nullptr;
  cachedIndex_ = -2;
  return kZipOk;
}

}  // namespace launcher
