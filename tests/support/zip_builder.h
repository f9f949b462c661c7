// Writes real zip archives for tests with minizip: plain files, folders, and entries with the
// attributes of another system.
#pragma once

#include <minizip/zip.h>

#include <string>

namespace testing_support {

class ZipBuilder {
 public:
  explicit ZipBuilder(const std::string& path) : zip_(zipOpen64(path.c_str(), APPEND_STATUS_CREATE)) {}
  ~ZipBuilder() { Close(); }
  ZipBuilder(const ZipBuilder&) = delete;
  ZipBuilder& operator=(const ZipBuilder&) = delete;

  bool ok() const { return zip_ != nullptr; }

  // A file entry made on MS-DOS (version made by 0), or on Unix with the given mode when unixMode != 0.
  ZipBuilder& File(const std::string& name, const std::string& data, unsigned unixMode = 0) {
    zip_fileinfo info{};
    info.dosDate = 0x5A8C6000;  // 2025-04-12 12:00:00
    const unsigned long versionMadeBy = unixMode ? (3u << 8) | 20 : 20;
    if (unixMode) info.external_fa = static_cast<unsigned long>(unixMode) << 16;
    zipOpenNewFileInZip4_64(zip_, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                            Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr,
                            0, versionMadeBy, 0, 0);
    zipWriteInFileInZip(zip_, data.data(), static_cast<unsigned>(data.size()));
    zipCloseFileInZip(zip_);
    return *this;
  }

  // A folder entry (name ends with "/") with the MS-DOS directory attribute.
  ZipBuilder& Folder(const std::string& name) {
    zip_fileinfo info{};
    info.external_fa = 0x10;
    zipOpenNewFileInZip(zip_, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, 0, 0);
    zipCloseFileInZip(zip_);
    return *this;
  }

  void Close() {
    if (zip_) zipClose(zip_, nullptr);
    zip_ = nullptr;
  }

 private:
  zipFile zip_;
};

}  // namespace testing_support
