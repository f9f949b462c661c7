/*
 * Implements path queries, tree operations, attributes and the executable's folder over POSIX
 * calls and std::filesystem, and holds the state the other file units share: the per-thread last
 * error and the fault plan. Mutating calls first pass detail::BeginFileOperation, which counts
 * each call in one process-wide counter and, as SetFileFaultForTesting arranges, fails it or kills
 * the process at a chosen count. Errors from std::filesystem reach the last error through Fail;
 * POSIX errors are stored from errno. ExecutableDir prefers a folder set by
 * SetExecutableDirForTesting over the one read from /proc.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "../platform.h"
#include "file_ops.h"

namespace fs = std::filesystem;

namespace platform {
namespace {

// Each thread has its own last error, so a failure on one thread is not seen by LastErrorCode on
// another.
thread_local int g_lastError = 0;

bool Fail(const std::error_code& ec) {
  g_lastError = ec.value();
  return false;
}

std::string TrimTrailingSeps(std::string p) {
  while (p.size() > 1 && IsSep(p.back())) p.pop_back();
  return p;
}

// Guards g_exeDirOverride, which a test may set while other threads read it.
std::mutex g_exeDirMutex;
std::string g_exeDirOverride;

// What the seam injects and when: at is compared with count, the number of counted operations
// since the plan was last set.
struct FaultPlan {
  std::mutex mutex;
  FileFault fault = FileFault::kNone;
  std::uint64_t at = 0;
  int errorCode = EIO;
  std::uint64_t count = 0;
  // Read without the mutex before each counted operation, hence atomic.
  std::atomic<unsigned> delayMs{0};
};

FaultPlan& Plan() {
  // Built on first use, so the plan exists whenever any unit first counts an operation.
  static FaultPlan plan;
  return plan;
}

}  // namespace

namespace detail {

void SetLastError(int code) {
  g_lastError = code;
}

bool BeginFileOperation() {
  FaultPlan& plan = Plan();
  // The delay comes before the lock, so sleeping threads do not queue behind one another.
  if (const unsigned delay = plan.delayMs.load()) ::usleep(delay * 1000u);
  std::lock_guard<std::mutex> lock(plan.mutex);
  // Counts start at 1: with at = 3 and kFail, operations one and two pass, the third fails and
  // later ones pass again; at = 0 never triggers kFail or kKill.
  const std::uint64_t n = ++plan.count;
  if (plan.fault == FileFault::kNone || n < plan.at) return true;
  switch (plan.fault) {
    case FileFault::kFail:
      if (n != plan.at) return true;
      break;
    case FileFault::kKill:
      if (n != plan.at) return true;
      ::kill(::getpid(), SIGKILL);
      // SIGKILL sent to itself cannot be caught; pause keeps this thread from going on until it
      // lands.
      for (;;) ::pause();
    // Any other fault kind fails every operation from at onward.
    default:
      break;
  }
  g_lastError = plan.errorCode;
  // errno is set too, so callers that report through Failed still see the injected code.
  errno = plan.errorCode;
  return false;
}

}  // namespace detail

void SetFileFaultForTesting(FileFault fault, std::uint64_t at, int errorCode) {
  FaultPlan& plan = Plan();
  std::lock_guard<std::mutex> lock(plan.mutex);
  plan.fault = fault;
  plan.at = at;
  plan.errorCode = errorCode;
  // Resetting the count makes at relative to this call.
  plan.count = 0;
}

void SetFileOperationDelayForTesting(unsigned milliseconds) {
  Plan().delayMs = milliseconds;
}

FileLock::Result FileLock::TryLock(const std::string& path) {
  Unlock();
  // O_NOFOLLOW refuses a symbolic link at path; the lock file is made if missing and is not
  // removed by Unlock.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    detail::SetLastError(errno);
    return Result::kFailed;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    detail::SetLastError(error);
    // EWOULDBLOCK means another open descriptor holds the lock, even one opened by this process.
    return error == EWOULDBLOCK ? Result::kBusy : Result::kFailed;
  }
  // The lock lasts as long as fd_ stays open.
  fd_ = fd;
  return Result::kLocked;
}

void FileLock::Unlock() {
  if (fd_ < 0) return;
  // Closing the descriptor drops the lock.
  ::close(fd_);
  fd_ = -1;
}

std::uint64_t FileOperationsForTesting() {
  FaultPlan& plan = Plan();
  std::lock_guard<std::mutex> lock(plan.mutex);
  return plan.count;
}

bool PathExists(const std::string& path) {
  struct stat st;
  // stat follows links, so a dangling link counts as missing.
  return ::stat(NativePath(path).c_str(), &st) == 0;
}

bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(NativePath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirExists(const std::string& path) {
  struct stat st;
  return ::stat(NativePath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<std::uint64_t> FileSize(const std::string& path) {
  struct stat st;
  if (::stat(NativePath(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    g_lastError = errno;
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(st.st_size);
}

std::optional<std::uint64_t> TreeSize(const std::string& folder) {
  std::error_code ec;
  std::uint64_t total = 0;
  // Directory links are not followed; any error, even on one entry, makes the whole total nullopt.
  fs::recursive_directory_iterator it(NativePath(folder), fs::directory_options::none, ec), end;
  if (ec) return Fail(ec), std::nullopt;
  for (; it != end; it.increment(ec)) {
    if (ec) return Fail(ec), std::nullopt;
    // Only regular files add; is_regular_file follows a link, so a link to a file adds its
    // target's size.
    if (it->is_regular_file(ec)) total += it->file_size(ec);
    if (ec) return Fail(ec), std::nullopt;
  }
  return total;
}

bool IsDirEmpty(const std::string& folder) {
  std::error_code ec;
  // An error gives false, so an unreadable folder never reads as empty.
  return fs::is_empty(NativePath(folder), ec) && !ec;
}

bool CreateDirs(const std::string& path) {
  // An existing folder returns at once without a counted operation.
  if (DirExists(path)) return true;
  if (!detail::BeginFileOperation()) return false;
  std::error_code ec;
  fs::create_directories(TrimTrailingSeps(NativePath(path)), ec);
  // Success is judged by the folder being there afterward, so one made by another thread meanwhile
  // also counts.
  return DirExists(path) || Fail(ec);
}

bool RemoveFile(const std::string& path) {
  if (!detail::BeginFileOperation()) return false;
  if (::unlink(NativePath(path).c_str()) == 0) return true;
  g_lastError = errno;
  return false;
}

bool DeleteTree(const std::string& path) {
  if (!detail::BeginFileOperation()) return false;
  std::error_code ec;
  const std::string p = TrimTrailingSeps(NativePath(path));
  // A link is removed, never followed: what it points to is not ours to delete or unlock.
  const fs::file_status own = fs::symlink_status(p, ec);
  if (fs::is_symlink(own)) {
    fs::remove(p, ec);
    return ec ? Fail(ec) : true;
  }
  ec.clear();
  // Read-only files and folders are removed too, as the shell's silent delete does.
  if (fs::is_directory(own)) {
    for (auto it = fs::recursive_directory_iterator(p, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      if (it->is_directory() && !it->is_symlink()) {
        // Owner rights on each folder let remove_all delete entries in read-only folders; failures
        // here are ignored and left for remove_all to report.
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        ec.clear();
      }
    }
    ec.clear();
    fs::permissions(p, fs::perms::owner_all, fs::perm_options::add, ec);
    ec.clear();
  }
  fs::remove_all(p, ec);
  if (ec) return Fail(ec);
  // symlink_status also sees a leftover link; true only when nothing remains, which includes a
  // path that never existed.
  return !fs::exists(fs::symlink_status(p, ec));
}

bool CopyFile(const std::string& source, const std::string& destination) {
  if (!detail::BeginFileOperation()) return false;
  std::error_code ec;
  const std::string dst = NativePath(destination);
  // An existing read-only destination is replaced, as an overwriting copy on Windows does with the
  // shell and as the update engine expects.
  if (fs::exists(fs::symlink_status(dst, ec))) {
    // Removing first means a link at the destination is deleted rather than written through.
    fs::permissions(dst, fs::perms::owner_write, fs::perm_options::add, ec);
    fs::remove(dst, ec);
  }
  ec.clear();
  if (!fs::copy_file(NativePath(source), dst, fs::copy_options::overwrite_existing, ec)) return Fail(ec);
  return true;
}

bool CopyPath(const std::string& source, const std::string& destination) {
  if (!detail::BeginFileOperation()) return false;
  std::error_code ec;
  const std::string src = TrimTrailingSeps(NativePath(source));
  const std::string dst = TrimTrailingSeps(NativePath(destination));
  fs::path parent = fs::path(dst).parent_path();
  // Parent folders are made first; an error there surfaces in the copy below.
  if (!parent.empty()) fs::create_directories(parent, ec);
  ec.clear();
  if (fs::is_directory(src, ec)) {
    fs::create_directories(dst, ec);
    if (ec) return Fail(ec);
    fs::copy(src, dst, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    return ec ? Fail(ec) : true;
  }
  // A non-folder goes through CopyFile, which counts again, so a fault plan sees two counts for
  // one CopyPath of a file.
  return CopyFile(src, dst);
}

std::uint32_t GetAttributes(const std::string& path) {
  struct stat st;
  if (::stat(NativePath(path).c_str(), &st) != 0) return 0;
  std::uint32_t a = 0;
  if (S_ISDIR(st.st_mode)) a |= kAttrDirectory;
  if (!(st.st_mode & S_IWUSR)) a |= kAttrReadOnly;
  // A folder gives kAttrDirectory, a 0444 file kAttrReadOnly, a 0644 file kAttrArchive, and a path
  // that cannot be stat'ed 0.
  if (a == 0) a = kAttrArchive;
  return a;
}

bool SetAttributes(const std::string& path, std::uint32_t attributes) {
  std::error_code ec;
  const std::string p = NativePath(path);
  // Clearing read-only adds only owner write; setting it also removes group and others write.
  fs::permissions(p, fs::perms::owner_write,
                  (attributes & kAttrReadOnly) ? fs::perm_options::remove : fs::perm_options::add, ec);
  if ((attributes & kAttrReadOnly) && !ec) {
    fs::permissions(p, fs::perms::group_write | fs::perms::others_write, fs::perm_options::remove, ec);
  }
  return ec ? Fail(ec) : true;
}

bool SetFileTimes(const std::string& path, std::time_t access, std::time_t modify) {
  struct timespec times[2];
  times[0].tv_sec = access;
  times[0].tv_nsec = 0;
  times[1].tv_sec = modify;
  times[1].tv_nsec = 0;
  // Whole seconds; flags 0 means a link's target gets the times.
  if (::utimensat(AT_FDCWD, NativePath(path).c_str(), times, 0) == 0) return true;
  g_lastError = errno;
  return false;
}

std::optional<std::vector<std::string>> ListDir(const std::string& folder) {
  DIR* dir = ::opendir(NativePath(folder).c_str());
  if (!dir) {
    g_lastError = errno;
    return std::nullopt;
  }
  std::vector<std::string> names;
  // Names come in readdir order, unsorted.
  while (dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    names.emplace_back(e->d_name);
  }
  ::closedir(dir);
  return names;
}

std::string ExecutableDir() {
  {
    std::lock_guard<std::mutex> lock(g_exeDirMutex);
    if (!g_exeDirOverride.empty()) return g_exeDirOverride;
  }
  std::error_code ec;
  // /proc/self/exe links to the running program; when it cannot be read the current folder is
  // used.
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return CurrentDir();
  std::string dir = exe.parent_path().string();
  // This branch's result ends with kSep, so callers can append a file name directly.
  if (dir.empty() || dir.back() != kSep) dir += kSep;
  return dir;
}

void SetExecutableDirForTesting(const std::string& dir) {
  std::lock_guard<std::mutex> lock(g_exeDirMutex);
  g_exeDirOverride = dir;
  if (!g_exeDirOverride.empty() && !IsSep(g_exeDirOverride.back())) g_exeDirOverride += kSep;
}

std::string CurrentDir() {
  std::error_code ec;
  std::string dir = fs::current_path(ec).string();
  if (dir.empty() || dir.back() != kSep) dir += kSep;
  return dir;
}

int LastErrorCode() {
  return g_lastError;
}

std::string ErrorText(int code) {
  // strerror gives the C library's message for code.
  return std::strerror(code);
}

}  // namespace platform
