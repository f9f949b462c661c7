/*
 * Wraps POSIX descriptors in handles for writing, reading and logging, and builds durable
 * whole-file writes, copies and atomic replacement on top of them. WritableFile's creating Open,
 * WriteAt, Truncate and Flush each first ask detail::BeginFileOperation, so the fault seam can
 * fail or kill at a chosen step. ReadableFile, LogFile and ReadWholeFile do not ask it. Failures
 * store errno as the thread's last error through Failed, which returns false so it can end a
 * boolean chain. ReplaceFileAtomically writes and syncs a temporary file, renames it over the
 * target and then syncs the folder, in that order.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "../platform.h"
#include "file_ops.h"

namespace platform {
namespace {

// Records errno as the thread's last error and returns false, so `cond || Failed()` yields false
// on failure and `return Failed(), std::nullopt;` reports and returns in one line.
bool Failed() {
  detail::SetLastError(errno);
  return false;
}

// The folder that holds path's entry; "." for a bare name.
std::string EntryFolder(const std::string& path) {
  // When FolderOf gives an empty string the current folder "." is used, so a sync never opens an
  // empty path.
  const std::string folder = FolderOf(path);
  return folder.empty() ? std::string(".") : folder;
}

}  // namespace

WritableFile::~WritableFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool WritableFile::Open(const std::string& path, Mode mode) {
  // Reopening first drops any descriptor held so far; that close's result is not reported here.
  Close();
  // Opening an existing file counts no file operation; the two creating modes do, and an injected
  // fault stops them before anything is created.
  if (mode != Mode::kExisting && !detail::BeginFileOperation()) return false;
  // kCreate makes or empties the file; kCreatePrivate fails with EEXIST when the name is taken, so
  // the file it opens is always new; any other mode needs the file to exist.
  const int flags = mode == Mode::kCreate          ? O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC
                    : mode == Mode::kCreatePrivate ? O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC
                                                   : O_RDWR | O_CLOEXEC;
  // The permission argument only matters when the file is made, and the umask can still clear bits
  // from it.
  fd_ = ::open(NativePath(path).c_str(), flags, mode == Mode::kCreatePrivate ? 0600 : 0644);
  if (fd_ < 0) return Failed();
  // The umask may have taken the owner's bits too: a private file is exactly read and write for them.
  if (mode == Mode::kCreatePrivate && ::fchmod(fd_, S_IRUSR | S_IWUSR) != 0) {
    Failed();
    ::close(fd_);
    fd_ = -1;
    ::unlink(NativePath(path).c_str());
    return false;
  }
  return true;
}

bool WritableFile::WriteAt(std::uint64_t offset, const void* data, std::size_t size) {
  if (fd_ < 0) return false;
  // One fault-seam count per call, however many pieces the loop writes.
  if (!detail::BeginFileOperation()) return false;
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    // Writes at most kWritePieceBytes at an explicit offset, leaving the descriptor's position
    // untouched; a short write only advances p, offset and size for the next turn.
    const ssize_t n = ::pwrite(fd_, p, std::min(size, kWritePieceBytes), static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    // A write that takes no bytes would loop forever, so it is reported as a full disk (ENOSPC).
    if (n <= 0) return n == 0 ? (detail::SetLastError(ENOSPC), false) : Failed();
    p += n;
    offset += static_cast<std::uint64_t>(n);
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool WritableFile::Append(const void* data, std::size_t size) {
  // The end comes from fstat on each call, so Append writes after whatever the file holds at that
  // moment.
  const std::optional<std::uint64_t> end = Size();
  return end && WriteAt(*end, data, size);
}

bool WritableFile::Truncate(std::uint64_t length) {
  if (fd_ < 0) return false;
  if (!detail::BeginFileOperation()) return false;
  return ::ftruncate(fd_, static_cast<off_t>(length)) == 0 || Failed();
}

bool WritableFile::Flush() {
  if (fd_ < 0) return false;
  if (!detail::BeginFileOperation()) return false;
  // Flush is the step that makes earlier WriteAt calls durable; fsync returns once data and
  // metadata reach the device.
  return ::fsync(fd_) == 0 || Failed();
}

std::optional<std::uint64_t> WritableFile::Size() const {
  struct stat st;
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

bool WritableFile::Close() {
  if (fd_ < 0) return true;
  const int fd = fd_;
  // The member is cleared before close, so even a failed close leaves nothing for the destructor
  // to close again.
  fd_ = -1;
  return ::close(fd) == 0 || Failed();
}

ReadableFile::~ReadableFile() {
  Close();
}

bool ReadableFile::Open(const std::string& path) {
  Close();
  fd_ = ::open(NativePath(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return Failed();
  struct stat st;
  // Only regular files stay open; for a folder the error is EISDIR.
  if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) {
    // Files are mostly read from start to end: the system may read further ahead.
    ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
    return true;
  }
  const int code = S_ISDIR(st.st_mode) ? EISDIR : errno;
  Close();
  detail::SetLastError(code);
  return false;
}

std::optional<std::size_t> ReadableFile::Read(void* data, std::size_t size) {
  if (fd_ < 0) return std::nullopt;
  for (;;) {
    // Reads from the current position, which advances; 0 means end of file, and fewer bytes than
    // asked is normal, so callers loop.
    const ssize_t n = ::read(fd_, data, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return Failed(), std::nullopt;
  }
}

std::optional<std::size_t> ReadableFile::ReadAt(std::uint64_t offset, void* data, std::size_t size) {
  if (fd_ < 0) return std::nullopt;
  for (;;) {
    // pread leaves the shared position alone, so ReadAt and Read can be mixed without one moving
    // the other.
    const ssize_t n = ::pread(fd_, data, size, static_cast<off_t>(offset));
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return Failed(), std::nullopt;
  }
}

std::optional<std::uint64_t> ReadableFile::Size() const {
  struct stat st;
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

void ReadableFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

LogFile::~LogFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool LogFile::Create(const std::string& path) {
  if (fd_ >= 0) ::close(fd_);
  // O_APPEND puts every write at the file's current end and O_TRUNC starts each created log empty;
  // no fault-seam count is taken.
  fd_ = ::open(NativePath(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
  return fd_ >= 0 || Failed();
}

bool LogFile::Append(const std::string& text) {
  if (fd_ < 0) return false;
  std::size_t done = 0;
  while (done < text.size()) {
    // Loops on short writes: for a 100-byte text a first write of 60 leaves 40 for the next turn.
    const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n == 0 ? (detail::SetLastError(ENOSPC), false) : Failed();
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool RenameFile(const std::string& from, const std::string& to) {
  if (!detail::BeginFileOperation()) return false;
  // rename replaces an existing target in one step, but only within one file system.
  return ::rename(NativePath(from).c_str(), NativePath(to).c_str()) == 0 || Failed();
}

bool SyncFile(const std::string& path) {
  if (!detail::BeginFileOperation()) return false;
  const int fd = ::open(NativePath(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Failed();
  // fsync covers the file's data whichever descriptor wrote it.
  const bool ok = ::fsync(fd) == 0 || Failed();
  ::close(fd);
  return ok;
}

bool SyncFolder(const std::string& folder) {
  if (!detail::BeginFileOperation()) return false;
  const int fd = ::open(NativePath(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Failed();
  // Syncing the folder makes its entries durable, so a created or renamed name survives a crash.
  const bool ok = ::fsync(fd) == 0 || Failed();
  ::close(fd);
  return ok;
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
  const int fd = ::open(NativePath(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Failed(), std::nullopt;
  std::string bytes;
  // Room for the whole file at once: a string grown by appending holds up to twice its size while it
  // grows, which counts for an index of a million records.
  struct stat st;
  // The size only sizes the reserve; the loop reads until end of file, so a file that grows
  // meanwhile is still read whole.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    bytes.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      Failed();
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

bool WriteFileDurably(const std::string& path, const std::string& bytes) {
  WritableFile file;
  // Each step runs only if the one before succeeded; on an early stop the destructor closes the
  // descriptor, and kCreate has already cut any old contents.
  return file.Open(path, WritableFile::Mode::kCreate) && file.WriteAt(0, bytes.data(), bytes.size()) &&
         file.Flush() && file.Close();
}

bool CopyFileDurably(const std::string& source, const std::string& destination) {
  const int in = ::open(NativePath(source).c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return Failed();
  struct stat st;
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (S_ISDIR(st.st_mode)) errno = EISDIR;
    Failed();
    ::close(in);
    return false;
  }
  WritableFile out;
  // kCreate cuts any existing destination; if Open fails the loop never runs and ok stays false.
  bool ok = out.Open(destination, WritableFile::Mode::kCreate);
  char buffer[1 << 16];
  std::uint64_t at = 0;
  while (ok) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = Failed();
    // Here n == 0 is end of file; for n < 0 ok is already false.
    if (n <= 0) break;
    ok = out.WriteAt(at, buffer, static_cast<std::size_t>(n));
    at += static_cast<std::uint64_t>(n);
  }
  ::close(in);
  ok = ok && out.Flush() && out.Close();
  // Copies permission bits including set-id and sticky bits, after the data is synced and closed;
  // a failed chmod leaves ok unchanged.
  if (ok) ::chmod(NativePath(destination).c_str(), st.st_mode & 07777);
  return ok;
}

std::optional<std::uint64_t> FreeDiskSpace(const std::string& path) {
  struct statvfs st;
  if (::statvfs(NativePath(path).c_str(), &st) != 0) return Failed(), std::nullopt;
  // Blocks free for unprivileged users times the fragment size: 1000 free blocks of 4096 bytes
  // give 4096000.
  return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
}

std::string TempNameFor(const std::string& path) {
  // The temporary name sits beside path, in the same folder and so on the same file system, which
  // lets the rename replace path in one step.
  return path + kTempSuffix;
}

bool ReplaceFileAtomically(const std::string& path, const std::string& bytes) {
  const std::string temp = TempNameFor(path);
  // The new file keeps the permissions of the one it replaces.
  struct stat old;
  // A missing target is not an error; the temporary file then keeps the mode WriteFileDurably gave
  // it.
  const bool existed = ::stat(NativePath(path).c_str(), &old) == 0;
  // The data is synced before the rename so the name never points at unsynced bytes, and the
  // folder is synced after so the rename itself lasts.
  if (WriteFileDurably(temp, bytes) &&
      (!existed || ::chmod(NativePath(temp).c_str(), old.st_mode & 07777) == 0 || Failed()) &&
      RenameFile(temp, path) && SyncFolder(EntryFolder(path)))
    return true;
  // The failing step's error is kept, since the clean-up below could overwrite it.
  const int code = LastErrorCode();
  // The temporary file is ours alone; a failed removal leaves it for the clean-up at the next start.
  if (PathExists(temp)) RemoveFile(temp);
  detail::SetLastError(code);
  return false;
}

}  // namespace platform
