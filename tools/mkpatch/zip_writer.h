// Writes update packages: zip archives made with minizip, entries marked as made on Unix so that the
// launcher keeps the read-only state, with the modification time in an extended-timestamp field.
#pragma once

#include <ctime>
#include <string>

namespace mkpatch {

class ZipWriter {
 public:
  ZipWriter() = default;
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  bool Open(const std::string& path);
  // name uses "/" as separator; mode is the Unix permission bits.
  bool AddBytes(const std::string& name, const std::string& bytes, std::time_t modified, unsigned mode);
  // Streams a file from disk, keeping its time and permissions.
  bool AddFile(const std::string& name, const std::string& path);
  bool AddDirectory(const std::string& name, std::time_t modified);
  bool Close();
  int entries() const { return entries_; }

 private:
  bool OpenEntry(const std::string& name, std::time_t modified, unsigned mode, bool directory, bool large);
  void* zip_ = nullptr;
  int entries_ = 0;
};

}  // namespace mkpatch
