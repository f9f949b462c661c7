#include "launcher/update/install_journal.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <fstream>

#include "launcher/update/path_guard.h"
#include "platform/platform.h"

namespace launcher {
namespace {

// The journal: a magic text, then records of [payload length][CRC-32 of payload][payload], all
// little-endian. A record whose length or checksum does not match was torn by a crash while it was
// written; its change was never started, so reading stops there.
constexpr char kMagic[] = "TARN-INSTALL-JOURNAL-1\n";
constexpr std::size_t kMagicSize = sizeof kMagic - 1;
constexpr const char* kJournalName = "install.journal";
constexpr const char* kBackupSuffix = ".tarn-old";

// Record types.
constexpr char kFileRecord = 'F';    // path replaced or removed; number: existed before; backup; temp
constexpr char kLengthRecord = 'L';  // path had length number
constexpr char kRegionRecord = 'R';  // bytes at offset number of path
constexpr char kFolderRecord = 'D';  // path is a folder this installation created
constexpr char kCommitRecord = 'C';  // path: client version, backup: launcher version

void PutU32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}
void PutU64(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}
void PutText(std::string& out, const std::string& s) {
  PutU32(out, static_cast<std::uint32_t>(s.size()));
  out += s;
}

struct Reader {
  const std::string& in;
  std::size_t at;
  std::size_t end;
  bool ok = true;

  std::uint64_t Get(int bytes) {
    if (end - at < static_cast<std::size_t>(bytes)) {
      ok = false;
      return 0;
    }
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(in[at + i]);
    at += bytes;
    return v;
  }
  std::string Text() {
    const std::uint64_t n = Get(4);
    if (!ok || end - at < n) {
      ok = false;
      return std::string();
    }
    std::string s = in.substr(at, n);
    at += n;
    return s;
  }
};

std::uint32_t Crc(const std::string& bytes) {
  return static_cast<std::uint32_t>(
      crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

std::string Encode(const InstallJournal::Record& r) {
  std::string payload(1, r.type);
  PutText(payload, r.path);
  PutText(payload, r.backup);
  PutText(payload, r.temp);
  PutU64(payload, r.number);
  PutText(payload, r.bytes);
  std::string out;
  PutU32(out, static_cast<std::uint32_t>(payload.size()));
  PutU32(out, Crc(payload));
  return out + payload;
}

// Once a region record is in the journal file, its old bytes are read back from there when they are
// needed, so that a patch's undo data does not stay in memory. They end the record, which ends at
// recordEnd in the file.
void LeaveOldBytesInJournal(InstallJournal::Record& record, std::uint64_t recordEnd) {
  if (record.type != kRegionRecord || record.bytes.empty()) return;
  record.journalAt = recordEnd - record.bytes.size();
  record.journalSize = record.bytes.size();
  std::string().swap(record.bytes);
}

// The whole records of the journal at path, read one record at a time: the old bytes of regions stay in
// the file (their place is noted), so that memory does not grow with the journal. False when the file
// cannot be read at all.
bool Decode(const std::string& path, std::vector<InstallJournal::Record>& records) {
  std::ifstream in(platform::NativePath(path), std::ios::binary);
  if (!in) return false;
  const std::optional<std::uint64_t> size = platform::FileSize(path);
  if (!size) return false;
  std::string magic(kMagicSize, '\0');
  in.read(magic.data(), static_cast<std::streamsize>(kMagicSize));
  if (in.gcount() != static_cast<std::streamsize>(kMagicSize) || magic != kMagic) return true;
  std::uint64_t at = kMagicSize;
  std::string head(8, '\0');
  std::string payload;
  while (*size - at >= 8) {
    in.read(head.data(), 8);
    if (in.gcount() != 8) break;
    Reader h{head, 0, head.size()};
    const std::uint64_t length = h.Get(4);
    const std::uint32_t crc = static_cast<std::uint32_t>(h.Get(4));
    // A cut last record ends the journal.
    if (length == 0 || *size - at - 8 < length) break;
    payload.resize(static_cast<std::size_t>(length));
    in.read(payload.data(), static_cast<std::streamsize>(length));
    if (in.gcount() != static_cast<std::streamsize>(length) || Crc(payload) != crc) break;
    Reader r{payload, 1, payload.size()};
    InstallJournal::Record record;
    record.type = payload[0];
    record.path = r.Text();
    record.backup = r.Text();
    record.temp = r.Text();
    record.number = r.Get(8);
    record.bytes = r.Text();
    if (!r.ok) break;
    at += 8 + length;
    LeaveOldBytesInJournal(record, at);
    records.push_back(std::move(record));
  }
  return true;
}

// Moves a file on the same file system to temp, its bytes on the disk first, as a durable copy would
// leave them. False, with source untouched, when it cannot be moved. Sources are the files our own
// unpacking made, which are never links.
bool MoveDurably(const std::string& source, const std::string& temp) {
  return platform::SyncFile(source) && platform::RenameFile(source, temp);
}

bool ReadRegion(const std::string& path, std::uint64_t offset, std::size_t size, std::string& out) {
  std::ifstream in(platform::NativePath(path), std::ios::binary);
  out.assign(size, '\0');
  in.seekg(static_cast<std::streamoff>(offset));
  in.read(out.data(), static_cast<std::streamsize>(size));
  return in && in.gcount() == static_cast<std::streamsize>(size);
}

// Copies the files and folders below source into the new folder destination.
bool CopyTreeDurably(const std::string& source, const std::string& destination,
                     std::vector<std::string>& folders, std::string& failed) {
  const auto entries = platform::ListDir(source);
  if (!entries) return failed = source, false;
  folders.push_back(destination);
  for (const std::string& name : *entries) {
    const std::string from = source + platform::kSep + name;
    const std::string to = destination + platform::kSep + name;
    if (platform::DirExists(from)) {
      if (!platform::CreateDirs(to)) return failed = to, false;
      if (!CopyTreeDurably(from, to, folders, failed)) return false;
    } else if (!platform::CopyFileDurably(from, to)) {
      return failed = to, false;
    }
  }
  return true;
}

// Puts every file and folder below folder, and folder itself, on the disk: renamed into the game folder
// afterwards, the tree is whole after a crash.
bool FlushTree(const std::string& folder, std::string& failed) {
  const auto entries = platform::ListDir(folder);
  if (!entries) return failed = folder, false;
  for (const std::string& name : *entries) {
    const std::string path = folder + platform::kSep + name;
    if (platform::DirExists(path)) {
      if (!FlushTree(path, failed)) return false;
      continue;
    }
    if (!platform::SyncFile(path)) return failed = path, false;
  }
  return platform::SyncFolder(folder) || (failed = folder, false);
}

// Patches are copied in pieces of this size at most, which is all the memory they take.
constexpr std::uint64_t kBlock = std::uint64_t{1} << 20;
// The old bytes of this many bytes of overwrites are journalled, and flushed once, before the
// overwrites are made: a flush per piece would cost a disk round trip for every resource.
constexpr std::uint64_t kJournalBatch = 32 * kBlock;
std::atomic<std::uint64_t> g_batchBytes{kJournalBatch};

// A file read through a window of one block: the runs of a patch usually follow one another in it.
class WindowedFile : public InstallJournal::Source {
 public:
  explicit WindowedFile(std::string path)
      : path_(std::move(path)), in_(platform::NativePath(path_), std::ios::binary) {}

  std::optional<std::uint64_t> Size() override {
    if (!in_) return std::nullopt;
    in_.seekg(0, std::ios::end);
    const std::streamoff end = in_.tellg();
    if (end < 0) return std::nullopt;
    size_ = static_cast<std::uint64_t>(end);
    return size_;
  }

  bool Read(std::uint64_t at, char* out, std::size_t size) override {
    if (at < windowAt_ || at + size > windowAt_ + windowSize_) {
      if (at > size_ || size > std::min(kBlock, size_ - at)) return false;
      window_.resize(static_cast<std::size_t>(kBlock));
      windowAt_ = at;
      windowSize_ = std::min(kBlock, size_ - at);
      in_.clear();
      in_.seekg(static_cast<std::streamoff>(at));
      in_.read(window_.data(), static_cast<std::streamsize>(windowSize_));
      if (!in_ || in_.gcount() != static_cast<std::streamsize>(windowSize_)) {
        windowSize_ = 0;
        return false;
      }
    }
    std::memcpy(out, window_.data() + (at - windowAt_), size);
    return true;
  }

  std::string Name() const override { return path_; }

 private:
  std::string path_;
  std::ifstream in_;
  std::uint64_t size_ = 0;
  std::vector<char> window_;
  std::uint64_t windowAt_ = 0;
  std::uint64_t windowSize_ = 0;
};

// A path without the separators it ends with.
std::string Trimmed(std::string path) {
  while (path.size() > 1 && platform::IsSep(path.back())) path.pop_back();
  return path;
}

bool IsStrayTempName(const std::string& name) {
  const std::string suffix = platform::kTempSuffix;
  if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
    return true;
  // An interrupted save of a settings file through the toolkit leaves its temporary file: the file's
  // stem and six random letters or digits.
  for (const char* stem : {"version", "tarn", "resolution"}) {
    const std::size_t n = std::strlen(stem);
    if (name.size() != n + 6 || name.compare(0, n, stem) != 0) continue;
    if (std::all_of(name.begin() + n, name.end(),
                    [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }))
      return true;
  }
  return false;
}

}  // namespace

struct InstallJournal::File {
  platform::WritableFile file;
};

InstallJournal::InstallJournal(std::string gameDir, bool direct)
    : gameDir_(std::move(gameDir)), direct_(direct) {
  if (!gameDir_.empty() && !platform::IsSep(gameDir_.back())) gameDir_ += platform::kSep;
}

InstallJournal::~InstallJournal() {
  delete file_;
}

InstallJournal& InstallJournal::Direct() {
  static thread_local InstallJournal direct(std::string(), true);
  return direct;
}

std::string InstallJournal::JournalPath(const std::string& gameDir) {
  std::string dir = gameDir;
  if (!dir.empty() && !platform::IsSep(dir.back())) dir += platform::kSep;
  return dir + kJournalName;
}

bool InstallJournal::Fail(const std::string& what, const std::string& path) {
  errorCode_ = platform::LastErrorCode();
  error_ = what + " " + path + ": " + platform::ErrorText(errorCode_);
  return false;
}

std::string InstallJournal::Relative(const std::string& path) const {
  return path.compare(0, gameDir_.size(), gameDir_) == 0 ? path.substr(gameDir_.size()) : path;
}

std::string InstallJournal::Full(const std::string& relative) const {
  return gameDir_ + relative;
}

std::string InstallJournal::BackupName(const std::string& path) {
  return path + "." + std::to_string(++backups_) + kBackupSuffix;
}

void InstallJournal::Touch(const std::string& path) {
  const std::string folder = platform::FolderOf(path);
  if (std::find(touchedFolders_.begin(), touchedFolders_.end(), folder) == touchedFolders_.end())
    touchedFolders_.push_back(folder);
}

bool InstallJournal::Begin() {
  error_.clear();
  errorCode_ = 0;
  if (direct_) return true;
  const std::string path = JournalPath(gameDir_);
  if (platform::PathExists(path)) {
    errorCode_ = EEXIST;
    error_ = "an earlier installation is not finished: " + path;
    return false;
  }
  records_.clear();
  touchedFolders_.clear();
  unflushed_.clear();
  backups_ = 0;
  committed_ = false;
  delete file_;
  file_ = new File;
  if (!file_->file.Open(path, platform::WritableFile::Mode::kCreate) ||
      !file_->file.WriteAt(0, kMagic, kMagicSize) || !file_->file.Flush() ||
      !platform::SyncFolder(gameDir_)) {
    Fail("cannot write the installation journal", path);
    file_->file.Close();
    if (platform::PathExists(path)) platform::RemoveFile(path);
    return false;
  }
  journalSize_ = kMagicSize;
  active_ = true;
  return true;
}

bool InstallJournal::Journal(const Record& record, bool flush) {
  if (direct_) return true;
  if (!active_) {
    errorCode_ = EINVAL;
    error_ = "no installation journal is open";
    return false;
  }
  // Kept in memory first: a record whose write failed may have reached the disk in part, and undoing
  // a change that never happened is harmless.
  records_.push_back(record);
  const std::string bytes = Encode(record);
  if (!file_->file.WriteAt(journalSize_, bytes.data(), bytes.size()) || (flush && !file_->file.Flush()))
    return Fail("cannot write the installation journal", JournalPath(gameDir_));
  journalSize_ += bytes.size();
  LeaveOldBytesInJournal(records_.back(), journalSize_);
  return true;
}

bool InstallJournal::FlushJournal() {
  if (direct_ || file_->file.Flush()) return true;
  return Fail("cannot write the installation journal", JournalPath(gameDir_));
}

bool InstallJournal::ReplaceWith(const std::string& destination, const std::string* source,
                                 const std::string* bytes, bool move,
                                 const std::function<bool(platform::WritableFile&)>* write,
                                 const std::function<void(const std::string&)>* prepare) {
  const bool existed = platform::PathExists(destination);
  if (existed && !platform::FileExists(destination)) {
    errorCode_ = EISDIR;
    error_ = "cannot replace " + destination + ": it is not a file";
    return false;
  }
  const std::string temp = platform::TempNameFor(destination);
  Record record{
      kFileRecord,    Relative(destination), existed ? Relative(BackupName(destination)) : std::string(),
      Relative(temp), existed ? 1u : 0u,     std::string()};
  if (!Journal(record)) return false;
  bool written;
  if (source) {
    written = (move && MoveDurably(*source, temp)) || platform::CopyFileDurably(*source, temp);
  } else if (write) {
    platform::WritableFile file;
    written = file.Open(temp, platform::WritableFile::Mode::kCreate) && (*write)(file);
    if (written && prepare && *prepare) (*prepare)(temp);
    written = written && file.Flush() && file.Close();
  } else {
    written = platform::WriteFileDurably(temp, *bytes);
  }
  if (!written) {
    Fail("cannot write", temp);
    if (platform::PathExists(temp)) platform::RemoveFile(temp);
    return false;
  }
  if (existed && !direct_ && !platform::RenameFile(destination, Full(record.backup))) {
    Fail("cannot set aside", destination);
    platform::RemoveFile(temp);
    return false;
  }
  if (!platform::RenameFile(temp, destination)) {
    Fail("cannot rename into place", destination);
    // The old file goes back at once, so that a step whose failure is tolerated leaves it as it was.
    if (existed && !direct_) platform::RenameFile(Full(record.backup), destination);
    platform::RemoveFile(temp);
    return false;
  }
  Touch(destination);
  return true;
}

bool InstallJournal::CopyFile(const std::string& source, const std::string& destination) {
  return ReplaceWith(destination, &source, nullptr);
}

bool InstallJournal::MoveFile(const std::string& source, const std::string& destination) {
  return ReplaceWith(destination, &source, nullptr, true);
}

bool InstallJournal::WriteFile(const std::string& destination, const std::string& bytes) {
  return ReplaceWith(destination, nullptr, &bytes);
}

bool InstallJournal::WriteFileWith(const std::string& destination,
                                   const std::function<bool(platform::WritableFile&)>& write,
                                   const std::function<void(const std::string&)>& prepare) {
  return ReplaceWith(destination, nullptr, nullptr, false, &write, &prepare);
}

bool InstallJournal::MoveFolder(const std::string& source, const std::string& destination) {
  std::string dst = destination;
  while (dst.size() > 1 && platform::IsSep(dst.back())) dst.pop_back();
  if (platform::DirExists(dst)) {
    // Only an empty folder arrives here with its destination in place: nothing to copy.
    return true;
  }
  if (platform::PathExists(dst)) {
    errorCode_ = ENOTDIR;
    error_ = "cannot create folder " + dst + ": a file is in the way";
    return false;
  }
  // Everything below a new folder is new: the folder record undoes it all.
  if (!Journal(Record{kFolderRecord, Relative(dst), {}, {}, 0, {}})) return false;
  std::string failed;
  if (FlushTree(source, failed) && platform::RenameFile(source, dst)) {
    Touch(dst);
    return true;
  }
  // Another file system, or a tree that could not be flushed: copied instead.
  if (!platform::CreateDirs(dst)) return Fail("cannot create folder", dst);
  Touch(dst);
  if (!CopyTreeDurably(source, dst, touchedFolders_, failed)) return Fail("cannot copy to", failed);
  return true;
}

bool InstallJournal::RemoveFile(const std::string& path) {
  if (direct_) return platform::RemoveFile(path) || Fail("cannot remove", path);
  Record record{kFileRecord, Relative(path), Relative(BackupName(path)), std::string(), 1u, std::string()};
  if (!Journal(record)) return false;
  // Set aside rather than removed, so that a rollback can bring it back.
  if (!platform::RenameFile(path, Full(record.backup))) return Fail("cannot remove", path);
  Touch(path);
  return true;
}

bool InstallJournal::CreateFolder(const std::string& folder) {
  const std::string dst = Trimmed(folder);
  if (platform::DirExists(dst)) return true;
  // The first missing folder on the way: removing it undoes the rest.
  std::string first = dst;
  for (;;) {
    if (platform::PathExists(first)) {
      errorCode_ = ENOTDIR;
      error_ = "cannot create folder " + dst + ": " + first + " is a file in the way";
      return false;
    }
    const std::string parent = Trimmed(platform::FolderOf(first));
    if (parent.empty() || parent == first || platform::DirExists(parent) ||
        parent.size() <= Trimmed(gameDir_).size())
      break;
    first = parent;
  }
  if (!direct_ && !Journal(Record{kFolderRecord, Relative(first), {}, {}, 0, {}})) return false;
  if (!platform::CreateDirs(dst)) return Fail("cannot create folder", dst);
  // Each new folder is an entry of the one above it, flushed by Commit.
  for (std::string p = dst;; p = Trimmed(platform::FolderOf(p))) {
    Touch(p);
    if (p == first || p.size() <= first.size()) break;
  }
  return true;
}

void InstallJournal::SetBatchBytesForTesting(std::uint64_t bytes) {
  g_batchBytes = bytes == 0 ? kJournalBatch : bytes;
}

std::unique_ptr<InstallJournal::Source> InstallJournal::FileSource(const std::string& path) {
  return std::make_unique<WindowedFile>(path);
}

bool InstallJournal::ReadsInOrder(const std::vector<Copy>& copies) {
  std::uint64_t end = 0;
  for (const Copy& c : copies) {
    if (c.size == 0) continue;
    if (c.from < end) return false;
    end = c.from + c.size;
  }
  return true;
}

bool InstallJournal::PatchFile(const std::string& path, const std::string& source,
                               const std::vector<Copy>& copies) {
  const std::unique_ptr<Source> from = FileSource(source);
  return PatchFile(path, *from, copies);
}

// A place in a patch's runs: run copies[run], of which done bytes are behind.
struct InstallJournal::CopyCursor {
  std::size_t run = 0;
  std::uint64_t done = 0;

  bool Before(const CopyCursor& o) const { return run < o.run || (run == o.run && done < o.done); }
  // The next piece: at most a block of the current run.
  std::uint64_t PieceSize(const std::vector<Copy>& copies) const {
    return std::min(kBlock, copies[run].size - done);
  }
  void Advance(const std::vector<Copy>& copies, std::uint64_t size) {
    done += size;
    if (done >= copies[run].size) ++run, done = 0;
  }
};

bool InstallJournal::PatchFile(const std::string& path, Source& source, const std::vector<Copy>& copies) {
  platform::WritableFile file;
  if (!file.Open(path, platform::WritableFile::Mode::kExisting)) return Fail("cannot open", path);
  const std::optional<std::uint64_t> length = file.Size();
  if (!length) return Fail("cannot measure", path);
  std::ifstream old;
  if (!direct_) old.open(platform::NativePath(path), std::ios::binary);
  if (!direct_ && !old) return Fail("cannot open", path);
  const std::optional<std::uint64_t> sourceSize = source.Size();
  if (!sourceSize) return Fail("cannot open", source.Name());

  bool grows = false;
  if (!CheckPatch(path, *length, source, *sourceSize, copies, grows)) return false;
  if (grows && !Journal(Record{kLengthRecord, Relative(path), {}, {}, *length, {}})) return false;

  // Runs go in pieces of at most a block, in batches: the old bytes of a batch are journalled, piece by
  // piece, and flushed once before the first of its pieces is written.
  std::vector<char> piece(static_cast<std::size_t>(kBlock));
  CopyCursor at;
  std::string oldBytes;
  while (at.run < copies.size()) {
    const CopyCursor batchStart = at;
    if (!direct_) {
      if (!JournalBatch(path, old, *length, copies, at, oldBytes)) return false;
    } else {
      at = CopyCursor{copies.size(), 0};
    }
    if (!WritePieces(file, path, source, copies, batchStart, at, piece)) return false;
  }
  if (!source.Finish()) return Fail("cannot read", source.Name());
  if (direct_) {
    if (!file.Flush() || !file.Close()) return Fail("cannot flush", path);
    return true;
  }
  if (!file.Close()) return Fail("cannot write", path);
  Unflushed(path);
  return true;
}

bool InstallJournal::CheckPatch(const std::string& path, std::uint64_t length, Source& source,
                                std::uint64_t sourceSize, const std::vector<Copy>& copies, bool& grows) {
  for (const Copy& c : copies) {
    const bool inside = c.to < length;
    if (c.from > sourceSize || c.size > sourceSize - c.from || (inside && c.size > length - c.to)) {
      errorCode_ = EINVAL;
      error_ = "a patch region lies outside " + path + " or " + source.Name();
      return false;
    }
    grows = grows || (!inside && c.size > 0);
  }
  if (source.ForwardOnly() && !ReadsInOrder(copies)) {
    errorCode_ = EINVAL;
    error_ = "the patch of " + path + " reads " + source.Name() + " out of order";
    return false;
  }
  return true;
}

bool InstallJournal::JournalBatch(const std::string& path, std::ifstream& old, std::uint64_t length,
                                  const std::vector<Copy>& copies, CopyCursor& at, std::string& oldBytes) {
  std::uint64_t journalled = 0;
  bool any = false;
  const std::uint64_t batch = g_batchBytes.load();
  while (at.run < copies.size() && journalled < batch) {
    const Copy& c = copies[at.run];
    const std::uint64_t size = at.PieceSize(copies);
    if (c.to < length && size > 0) {
      oldBytes.assign(static_cast<std::size_t>(size), '\0');
      old.clear();
      old.seekg(static_cast<std::streamoff>(c.to + at.done));
      old.read(oldBytes.data(), static_cast<std::streamsize>(size));
      if (!old || old.gcount() != static_cast<std::streamsize>(size)) return Fail("cannot read", path);
      if (!Journal(Record{kRegionRecord, Relative(path), {}, {}, c.to + at.done, oldBytes}, false))
        return false;
      journalled += size;
      any = true;
    }
    at.Advance(copies, size);
  }
  return !any || FlushJournal();
}

bool InstallJournal::WritePieces(platform::WritableFile& file, const std::string& path, Source& source,
                                 const std::vector<Copy>& copies, CopyCursor from, const CopyCursor& to,
                                 std::vector<char>& piece) {
  while (from.Before(to)) {
    const Copy& c = copies[from.run];
    const std::uint64_t size = from.PieceSize(copies);
    if (size > 0) {
      if (!source.Read(c.from + from.done, piece.data(), static_cast<std::size_t>(size)))
        return Fail("cannot read", source.Name());
      if (!file.WriteAt(c.to + from.done, piece.data(), static_cast<std::size_t>(size)))
        return Fail("cannot write", path);
    }
    from.Advance(copies, size);
  }
  return true;
}

bool InstallJournal::Commit(const std::string& version, const std::string& launcherVersion) {
  if (direct_ || !active_) return true;
  // A patched file that a later change replaced or set aside needs no flush of its own: its
  // replacement was flushed when it was written, and the old one goes with the backups.
  for (const std::string& path : unflushed_) {
    if (platform::FileExists(path) && !platform::SyncFile(path)) return Fail("cannot flush", path);
  }
  unflushed_.clear();
  for (const std::string& folder : touchedFolders_) {
    if (platform::DirExists(folder) && !platform::SyncFolder(folder))
      return Fail("cannot flush folder", folder);
  }
  // From here the installation is not undone in this run: a commit record whose flush failed may still
  // be on the disk, and only the next start can tell which way to go.
  committed_ = true;
  return Journal(Record{kCommitRecord, version, launcherVersion, {}, 0, {}});
}

bool InstallJournal::Cleanup(const Record& record) {
  if (record.type != kFileRecord) return true;
  for (const std::string* name : {&record.backup, &record.temp}) {
    if (name->empty()) continue;
    const std::string full = Full(*name);
    if (platform::PathExists(full) && !platform::RemoveFile(full)) return Fail("cannot remove", full);
  }
  return true;
}

bool InstallJournal::Finish() {
  if (direct_ || !active_) return true;
  for (const Record& r : records_) {
    if (!Cleanup(r)) return false;
  }
  // The backups are gone for good before the journal that names them goes.
  for (const std::string& folder : touchedFolders_) {
    if (platform::DirExists(folder) && !platform::SyncFolder(folder))
      return Fail("cannot flush folder", folder);
  }
  file_->file.Close();
  const std::string path = JournalPath(gameDir_);
  if (!platform::RemoveFile(path) || !platform::SyncFolder(gameDir_)) return Fail("cannot remove", path);
  active_ = false;
  records_.clear();
  return true;
}

bool InstallJournal::Undo(const Record& r) {
  const std::string path = Full(r.path);
  switch (r.type) {
    case kFileRecord: {
      if (!r.temp.empty() && platform::PathExists(Full(r.temp)) && !platform::RemoveFile(Full(r.temp)))
        return Fail("cannot remove", Full(r.temp));
      if (r.number != 0) {
        // The backup exists only once the old file was set aside; without it the old file is in place.
        if (platform::PathExists(Full(r.backup)) && !platform::RenameFile(Full(r.backup), path))
          return Fail("cannot restore", path);
      } else if (platform::PathExists(path) && !platform::RemoveFile(path)) {
        return Fail("cannot remove", path);
      }
      return true;
    }
    case kLengthRecord: {
      if (!platform::FileExists(path)) return true;
      platform::WritableFile file;
      if (!file.Open(path, platform::WritableFile::Mode::kExisting) || !file.Truncate(r.number))
        return Fail("cannot restore the length of", path);
      Unflushed(path);
      return true;
    }
    case kRegionRecord: {
      std::string kept;
      if (r.journalSize > 0 &&
          !ReadRegion(JournalPath(gameDir_), r.journalAt, static_cast<std::size_t>(r.journalSize), kept))
        return Fail("cannot read", JournalPath(gameDir_));
      const std::string& bytes = r.journalSize > 0 ? kept : r.bytes;
      platform::WritableFile file;
      if (!file.Open(path, platform::WritableFile::Mode::kExisting) ||
          !file.WriteAt(r.number, bytes.data(), bytes.size()))
        return Fail("cannot restore", path);
      Unflushed(path);
      return true;
    }
    case kFolderRecord:
      if (platform::PathExists(path) && !platform::DeleteTree(path)) return Fail("cannot remove", path);
      return true;
    default:
      return true;
  }
}

void InstallJournal::Unflushed(const std::string& path) {
  if (std::find(unflushed_.begin(), unflushed_.end(), path) == unflushed_.end()) unflushed_.push_back(path);
}

bool InstallJournal::Rollback() {
  if (direct_ || !active_) return true;
  if (committed_) {
    // Done is done: the next start finishes it.
    errorCode_ = 0;
    error_ = "the installation is complete but its journal is not yet removed";
    return false;
  }
  for (auto it = records_.rbegin(); it != records_.rend(); ++it) {
    if (!Undo(*it)) return false;
  }
  // What was restored in place is on the disk before the journal that would restore it again goes.
  for (const std::string& path : unflushed_) {
    if (platform::FileExists(path) && !platform::SyncFile(path)) return Fail("cannot flush", path);
  }
  unflushed_.clear();
  file_->file.Close();
  const std::string path = JournalPath(gameDir_);
  if (!platform::RemoveFile(path)) return Fail("cannot remove", path);
  platform::SyncFolder(gameDir_);
  active_ = false;
  records_.clear();
  return true;
}

InstallJournal::Recovery InstallJournal::Recover(
    const std::string& gameDir, const std::function<bool(const std::string&, const std::string&)>& record) {
  Recovery result;
  InstallJournal journal(gameDir);
  const std::string path = JournalPath(journal.gameDir_);
  if (!platform::PathExists(path)) return result;
  if (!Decode(path, journal.records_)) {
    journal.Fail("cannot read", path);
    result.outcome = Recovery::Outcome::kFailed;
    result.error = journal.error_;
    return result;
  }
  // A journal names only places inside the game folder; anything else is not ours to touch.
  std::vector<Record> kept;
  for (Record& r : journal.records_) {
    const bool inside = r.type == kCommitRecord ||
                        (!platform::EscapesBase(r.path) && !platform::EscapesBase(r.backup) &&
                         !platform::EscapesBase(r.temp) && !r.path.empty() &&
                         StaysInside(journal.gameDir_, journal.gameDir_ + platform::FolderOf(r.path)));
    if (inside) kept.push_back(std::move(r));
  }
  journal.records_ = std::move(kept);
  for (const Record& r : journal.records_) {
    if (r.type == kFileRecord) journal.Touch(journal.Full(r.path));
  }
  journal.active_ = true;
  journal.file_ = new File;

  const auto commit = std::find_if(journal.records_.rbegin(), journal.records_.rend(),
                                   [](const Record& r) { return r.type == kCommitRecord; });
  bool ok;
  if (commit != journal.records_.rend()) {
    result.outcome = Recovery::Outcome::kRolledForward;
    result.version = commit->path;
    result.launcherVersion = commit->backup;
    // The versions are stored before the journal goes, or a crash in between would lose them.
    ok = record(result.version, result.launcherVersion);
    if (!ok) journal.error_ = "cannot record the version reached in version.ini";
    ok = ok && journal.Finish();
  } else {
    result.outcome = Recovery::Outcome::kRolledBack;
    ok = journal.Rollback();
  }
  if (!ok) {
    result.outcome = Recovery::Outcome::kFailed;
    result.error = journal.error_;
  }
  return result;
}

void RemoveStrayTempFiles(const std::string& gameDir) {
  const auto names = platform::ListDir(gameDir);
  if (!names) return;
  std::string dir = gameDir;
  if (!dir.empty() && !platform::IsSep(dir.back())) dir += platform::kSep;
  for (const std::string& name : *names) {
    if (IsStrayTempName(name) && platform::FileExists(dir + name)) platform::RemoveFile(dir + name);
  }
}

bool IsInstallerControlFile(const std::string& relative) {
  std::string name;
  for (const char c : relative) {
    if (platform::IsSep(c)) {
      // "a//b" and "./a" name the same file as "a/b" and "a".
      if (!name.empty() && name.back() != '/') name.push_back('/');
    } else {
      name.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
  }
  while (name.compare(0, 2, "./") == 0) name.erase(0, 2);
  while (!name.empty() && name.back() == '/') name.pop_back();
  static const char* const kOwnFiles[] = {kJournalName, "version.ini", "update.lock",
                                          "temp/launcher-handover.ini"};
  for (const char* own : kOwnFiles) {
    if (name == own) return true;
  }
  return EndsWith(name, kBackupSuffix) || EndsWith(name, platform::kTempSuffix);
}

}  // namespace launcher
