// Zip archives for the reader's tests, written with minizip so that every header field a package can
// carry is under the test's control: the system that made an entry, its external attributes, its local
// extra field, its MS-DOS time, compression and encryption.
#pragma once

#include <zip.h>
#include <zlib.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace update_testing {

constexpr unsigned long kMadeOnDos = 20;
constexpr unsigned long kMadeOnUnix = (3u << 8) | 20;
constexpr unsigned long kDosDate = 0x5A8C6000;  // 2025-04-12 12:00:00, local time

struct ZipEntry {
  std::string name;
  std::string data;
  unsigned long versionMadeBy = kMadeOnDos;
  unsigned long externalAttributes = 0;
  std::string localExtra;
  const char* password = nullptr;
  unsigned long dosDate = kDosDate;
  int method = Z_DEFLATED;
};

inline ZipEntry UnixEntry(const std::string& name, const std::string& data, unsigned mode) {
  ZipEntry e;
  e.name = name;
  e.data = data;
  e.versionMadeBy = kMadeOnUnix;
  e.externalAttributes = static_cast<unsigned long>(mode) << 16;
  return e;
}

// An extra-field record: tag, 16-bit size, data.
inline std::string ExtraRecord(std::uint16_t tag, const std::string& data) {
  std::string r;
  r.push_back(static_cast<char>(tag & 0xFF));
  r.push_back(static_cast<char>(tag >> 8));
  r.push_back(static_cast<char>(data.size() & 0xFF));
  r.push_back(static_cast<char>((data.size() >> 8) & 0xFF));
  return r + data;
}

// The Info-ZIP extended timestamp: flags, then the times whose flag bits are set (modify, access, create).
inline std::string ExtendedTimestamp(unsigned flags, std::initializer_list<std::uint32_t> times) {
  std::string data(1, static_cast<char>(flags));
  for (std::uint32_t t : times) {
    for (int i = 0; i < 4; ++i) data.push_back(static_cast<char>((t >> (8 * i)) & 0xFF));
  }
  return ExtraRecord(0x5455, data);
}

inline bool WriteZip(const std::string& path, const std::vector<ZipEntry>& entries) {
  zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (!zip) return false;
  bool ok = true;
  for (const ZipEntry& e : entries) {
    zip_fileinfo info{};
    info.dosDate = e.dosDate;
    info.external_fa = e.externalAttributes;
    const unsigned long crc =
        crc32(0L, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size()));
    ok = ok && zipOpenNewFileInZip4_64(zip, e.name.c_str(), &info, e.localExtra.data(),
                                       static_cast<uInt>(e.localExtra.size()), nullptr, 0, nullptr, e.method,
                                       e.method ? Z_DEFAULT_COMPRESSION : 0, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                       Z_DEFAULT_STRATEGY, e.password, crc, e.versionMadeBy, 0, 0) == ZIP_OK;
    ok = ok && zipWriteInFileInZip(zip, e.data.data(), static_cast<unsigned>(e.data.size())) == ZIP_OK;
    ok = zipCloseFileInZip(zip) == ZIP_OK && ok;
  }
  return zipClose(zip, nullptr) == ZIP_OK && ok;
}

}  // namespace update_testing
