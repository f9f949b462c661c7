// The zip reader of the update engine: opens an update package, describes its entries and writes them
// below a base folder. minizip reads the archive structure; this class owns the rules around it: safe
// entry names, attributes, time stamps and the writing of the output files.
//
// Calling order used by the installer:
//   auto zip = ZipPackage::Open(path);            // null: not an archive
//   zip->SetBaseDir(folder);
//   ZipEntryInfo all; zip->GetEntry(-1, &all);    // all.index is the entry count
//   for (int i = 0; i < all.index; ++i) { ZipEntryInfo e; zip->GetEntry(i, &e); zip->ExtractEntry(i, e.name);
//   } zip->Close();
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace launcher {

// Result of every operation; 0 is success.
enum ZipResult : std::uint32_t {
  kZipOk = 0x0,
  kZipNoFile = 0x200,          // archive not readable, or an output file cannot be created
  kZipWriteFailed = 0x400,     // writing an output file failed
  kZipCorrupt = 0x700,         // an entry's local header is damaged
  kZipReadFailed = 0x800,      // seeking or reading in the archive failed
  kZipPassword = 0x1000,       // encrypted entry; no password is ever supplied
  kZipBadArgument = 0x10000,   // bad entry number, or an entry this reader refuses to write
  kZipFlateFailed = 0x5000000  // decompression failed, data ended early or did not match its CRC
};

// Windows attribute flags as the package describes them.
constexpr std::uint32_t kZipAttrReadOnly = 0x1;
constexpr std::uint32_t kZipAttrHidden = 0x2;
constexpr std::uint32_t kZipAttrSystem = 0x4;
constexpr std::uint32_t kZipAttrDirectory = 0x10;
constexpr std::uint32_t kZipAttrArchive = 0x20;

// A result as run.log names it: "zip error 0x..." in hexadecimal.
std::string ZipErrorText(ZipResult result);

struct ZipEntryInfo {
  int index = 0;     // entry number; for GetEntry(-1) the number of entries
  std::string name;  // UTF-8, after the safety rule
  std::uint32_t attributes = 0;
  // Seconds since 1970-01-01 UTC (the platform's file time).
  std::time_t accessTime = 0;
  std::time_t createTime = 0;
  std::time_t modifyTime = 0;
  std::int32_t compressedSize = 0;
  std::int32_t size = 0;
};

class ZipPackage {
 public:
  // Opens path for reading. Null when the file does not exist or is not a readable archive; *result
  // (when given) receives kZipNoFile then. The base folder starts as the current folder.
  static std::unique_ptr<ZipPackage> Open(const std::string& path, ZipResult* result = nullptr);

  ~ZipPackage();
  ZipPackage(const ZipPackage&) = delete;
  ZipPackage& operator=(const ZipPackage&) = delete;

  ZipResult SetBaseDir(const std::string& folder);
  const std::string& BaseDir() const { return baseDir_; }

  // index -1 fills only info->index with the entry count.
  ZipResult GetEntry(int index, ZipEntryInfo* info);
  // The sum of the entries' uncompressed sizes as the central directory lists them: the space the
  // unpacked package takes. Saturates rather than wrapping.
  std::uint64_t ListedBytes();
  // Writes entry index as name below the base folder, through the platform's file layer. Names that are
  // absolute, contain a ".." component, or resolve outside the base folder through an existing link are
  // refused with kZipBadArgument, as are symbolic-link entries: nothing is written then. A name the file
  // system cannot take (too long, say) is kZipNoFile, as is any other output that cannot be created.
  ZipResult ExtractEntry(int index, const std::string& name);
  // The system's error code of the last kZipNoFile or kZipWriteFailed; 0 when there was none.
  int LastError() const { return lastError_; }

  // An entry as an installer that writes it to its place itself needs it: the description, whether it
  // is encrypted or a link (neither is ever written), and its size beyond 2 GiB too.
  struct Details {
    ZipEntryInfo info;
    bool encrypted = false;
    bool symlink = false;
    std::uint64_t fullSize = 0;
  };
  ZipResult GetDetails(int index, Details* out);

  // An entry's bytes as they are decompressed, for a caller that puts them where they belong without an
  // unpacked copy. One entry's data is open at a time; GetEntry, ExtractEntry and another OpenData end
  // it. An encrypted entry gives kZipPassword, a link kZipBadArgument.
  ZipResult OpenData(int index);
  // Up to size bytes into out; *got is 0 once the entry's data has ended, which is kZipFlateFailed when
  // it ended before the size the directory lists.
  ZipResult ReadData(char* out, std::size_t size, std::size_t* got);
  // Ends the reading. Data read to its end is checked against the entry's CRC here.
  ZipResult CloseData();
  // Closes the archive; the object can only be destroyed afterwards.
  ZipResult Close();

  // The name rule applied to a stored name: drive letters, leading separators and everything up to a
  // "\..\"-like component are dropped, repeatedly. Exposed for tests.
  static std::string SafeName(std::string name);
  // True when a name may be written below the base folder: relative, no ".." component, no NUL.
  static bool IsContainedName(const std::string& utf8Name);

 private:
  explicit ZipPackage(void* archive, int count);

  ZipResult CloseOpenEntry();
  ZipResult MoveTo(int index);
  ZipResult Describe(int index, Details* out);
  // The entry's details with minizip standing on it (from the cache when it holds them).
  ZipResult Locate(int index, Details* out);
  ZipResult WriteEntryData(const std::string& outputPath, const Details& entry);

  void* archive_ = nullptr;  // minizip's unzFile; none for an archive without entries
  int count_ = 0;
  bool open_ = false;
  int position_ = 0;  // entry minizip stands on
  bool entryOpen_ = false;
  std::uint64_t dataRead_ = 0;  // of the entry whose data is open
  std::uint64_t dataSize_ = 0;
  int cachedIndex_ = -2;  // none
  Details cached_;
  std::string baseDir_;
  std::vector<char> buffer_;
  int lastError_ = 0;
};

}  // namespace launcher
