// The operating-system layer: every call the programs make to the system goes through here, so that a
// port replaces this folder and nothing else. The POSIX implementation lives in posix/, a Windows one
// will live in win/. Paths and texts are UTF-8.
// Names that come from outside may use either "\" or "/" as separator; both are separators here.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// ---- Separators and paths -----------------------------------------------------------------------

// The separator this platform writes when it builds a path.
constexpr char kSep = '/';

inline bool IsSep(char c) {
  return c == '/' || c == '\\';
}

// Turns every "\" into the native separator, so that names from packages and lists work here.
std::string NativePath(const std::string& path);

// True when path leaves its base: absolute ("/x", "\x", "C:..."), or a ".." component anywhere.
bool EscapesBase(const std::string& relative);

// The folder part of path with its separator ("a/b/c.txt" -> "a/b/"); empty for a bare name.
std::string FolderOf(const std::string& path);

// ---- Windows profile (INI) functions --------------------------------------------------------------
// Semantics of the Windows profile API as the launcher uses it: a 255-character buffer (values are cut
// to 254 characters), a missing file or key gives the default, and the text is read by the rules of
// common/ini (names without regard to case, the first section and key of a name win, values trimmed of
// blanks and of one pair of enclosing quotes, a UTF-8 byte-order mark skipped).

constexpr std::size_t kProfileBufferChars = 255;

std::string GetProfileString(const std::string& path, const std::string& section, const std::string& key,
                             const std::string& defaultValue);
// True when text holds CR, LF or NUL: written into an INI file it would change the file's structure.
bool BreaksLines(const std::string& text);
// Creates the file when it does not exist; rewrites only the one key. A section, key or value holding a
// line break (CR or LF) or NUL would change the file's structure: it is refused with false, and the
// file is not touched.
bool WriteProfileString(const std::string& path, const std::string& section, const std::string& key,
                        const std::string& value);
// The section names in file order; empty for a missing file or a file without sections.
std::vector<std::string> GetProfileSectionNames(const std::string& path);

// ---- Files and folders ---------------------------------------------------------------------------

bool PathExists(const std::string& path);
bool FileExists(const std::string& path);  // an existing regular file (or a link to one)
bool DirExists(const std::string& path);
std::optional<std::uint64_t> FileSize(const std::string& path);
// Total size of all regular files below a folder; nullopt when the folder cannot be walked.
std::optional<std::uint64_t> TreeSize(const std::string& folder);
bool IsDirEmpty(const std::string& folder);

// Creates the folder and its missing parents. True when the folder exists afterwards.
bool CreateDirs(const std::string& path);
bool RemoveFile(const std::string& path);
// The shell's silent delete: a file, or a folder with everything in it. True when nothing is left.
bool DeleteTree(const std::string& path);
// The shell's silent copy: a file onto a file (overwriting), or a folder tree into destination
// (destination becomes a copy of source). Missing parent folders of destination are created.
bool CopyPath(const std::string& source, const std::string& destination);
// Copies one file, overwriting; the destination keeps the source's permissions.
bool CopyFile(const std::string& source, const std::string& destination);

// Windows file attributes as far as they exist here: read-only maps to the owner's write permission;
// hidden and system have no meaning on this platform and are ignored.
constexpr std::uint32_t kAttrReadOnly = 0x1;
constexpr std::uint32_t kAttrHidden = 0x2;
constexpr std::uint32_t kAttrSystem = 0x4;
constexpr std::uint32_t kAttrDirectory = 0x10;
constexpr std::uint32_t kAttrArchive = 0x20;
std::uint32_t GetAttributes(const std::string& path);  // 0 when the path does not exist
bool SetAttributes(const std::string& path, std::uint32_t attributes);
// Sets access and modification times (seconds since 1970, UTC). Creation time has no place here.
bool SetFileTimes(const std::string& path, std::time_t access, std::time_t modify);

// ---- Durable writing ----------------------------------------------------------------------------
// The update engine changes the game folder only through these calls and RemoveFile, CreateDirs,
// DeleteTree, CopyFile and CopyPath above, so that an installation can be journalled and every step of
// it interrupted under test (see the fault seam below).

// Bulk data reaches files in writes of this size. Each write gets page-cache memory of about its own
// size: a 1 MiB write takes one large block of free memory, which a virtual machine's host may have taken
// back and must fault in again, and such writes ran two to four times slower on cloud machines than
// 16 KiB ones, which reuse pages the system has just freed.
constexpr std::size_t kWritePieceBytes = 16 * 1024;

class WritableFile {
 public:
  // kCreate: create or truncate; kExisting: open an existing file for update; kCreatePrivate: a new file
  // that only its owner may read or write (a secret), never over an existing one.
  enum class Mode { kCreate, kExisting, kCreatePrivate };

  WritableFile() = default;
  ~WritableFile();
  WritableFile(const WritableFile&) = delete;
  WritableFile& operator=(const WritableFile&) = delete;

  bool Open(const std::string& path, Mode mode);
  bool WriteAt(std::uint64_t offset, const void* data, std::size_t size);
  bool Append(const void* data, std::size_t size);
  bool Truncate(std::uint64_t length);
  // The written bytes are on the disk when this returns true.
  bool Flush();
  std::optional<std::uint64_t> Size() const;
  bool Close();
  bool IsOpen() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// A file read in pieces, so that memory does not grow with it. Reading changes nothing, so it is no
// operation of the fault seam.
class ReadableFile {
 public:
  ReadableFile() = default;
  ~ReadableFile();
  ReadableFile(const ReadableFile&) = delete;
  ReadableFile& operator=(const ReadableFile&) = delete;

  // A regular file; a folder is refused.
  bool Open(const std::string& path);
  // Up to size bytes from where the last read ended: the count read, 0 at the end, nullopt on an error.
  std::optional<std::size_t> Read(void* data, std::size_t size);
  // Up to size bytes from offset, as Read.
  std::optional<std::size_t> ReadAt(std::uint64_t offset, void* data, std::size_t size);
  std::optional<std::uint64_t> Size() const;
  void Close();
  bool IsOpen() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// A log written as things happen: created empty, each Append goes to the system at once (a crash loses
// no line), never flushed to the disk. No step of an installation depends on it, so the fault seam
// leaves it alone: a fault picked for the N-th file operation meets the installation, not a log line.
class LogFile {
 public:
  LogFile() = default;
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  bool Create(const std::string& path);
  bool Append(const std::string& text);
  bool IsOpen() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Renames from to to, replacing an existing to in one step.
bool RenameFile(const std::string& from, const std::string& to);
// Puts a file's written bytes on the disk; the file may be read-only.
bool SyncFile(const std::string& path);
// Makes the creations, renames and removals in folder durable.
bool SyncFolder(const std::string& folder);
// The whole content of a file; nullopt when it cannot be read.
std::optional<std::string> ReadWholeFile(const std::string& path);
// Creates or truncates path with bytes and flushes it.
bool WriteFileDurably(const std::string& path, const std::string& bytes);
// Copies source onto destination (created or truncated) and flushes it; the destination takes the
// source's permissions.
bool CopyFileDurably(const std::string& source, const std::string& destination);
// Replaces path with bytes so that a reader, or the next start after a crash, finds either the old or
// the new content: written and flushed under TempNameFor(path), renamed over path, folder flushed.
bool ReplaceFileAtomically(const std::string& path, const std::string& bytes);
// Bytes free for this user on the file system that holds path; nullopt when unknown.
std::optional<std::uint64_t> FreeDiskSpace(const std::string& path);
// The temporary name a file is prepared under before it is renamed over path: in the same folder.
std::string TempNameFor(const std::string& path);
constexpr const char* kTempSuffix = ".tarn-new";

// ---- Fault seam for tests -----------------------------------------------------------------------
// Every change to a file counts as one file operation: a creation, write, truncation, flush, rename,
// removal or folder creation. A test picks the N-th operation (counted from the call, 1-based) and what
// happens there:
//   kFail   that operation fails with errorCode and changes nothing; later ones work again;
//   kCrash  that operation and every later one fail without changing anything, as if the process had
//           died there: what is on the disk is what a crash would leave;
//   kKill   the process receives SIGKILL just before that operation.
enum class FileFault { kNone, kFail, kCrash, kKill };
void SetFileFaultForTesting(FileFault fault, std::uint64_t at = 0, int errorCode = 5 /* EIO */);
// File operations counted since the last SetFileFaultForTesting.
std::uint64_t FileOperationsForTesting();
// Every file operation first sleeps this long: an installation slowed down, so that another process
// can be started against it at any of its steps. 0 (the default) for none.
void SetFileOperationDelayForTesting(unsigned milliseconds);

// ---- One updater per folder ------------------------------------------------------------------------

// An exclusive advisory lock on a file, taken without waiting. The system drops it when the process
// ends, however it ends, so a killed holder never leaves a stale lock; the file itself stays.
class FileLock {
 public:
  enum class Result { kLocked, kBusy, kFailed };
  FileLock() = default;
  ~FileLock() { Unlock(); }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Creates path when missing (never through a link). kBusy: another holder has it.
  Result TryLock(const std::string& path);
  void Unlock();
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Entries of a folder (files and folders, hidden ones included, without "." and ".."), by name.
std::optional<std::vector<std::string>> ListDir(const std::string& folder);

// The executable's own folder, ending with the separator. Under tests it can be pointed elsewhere.
std::string ExecutableDir();
void SetExecutableDirForTesting(const std::string& dir);  // empty restores the real one
std::string CurrentDir();                                 // ends with the separator

// The system's last error code, and its text, for log lines.
int LastErrorCode();
std::string ErrorText(int code);

// ---- Time ----------------------------------------------------------------------------------------

// Milliseconds since an arbitrary start, wrapping at 32 bits like the Windows tick count.
std::uint32_t TickCount();
void SleepMs(unsigned milliseconds);

// ---- Processes -----------------------------------------------------------------------------------

struct ProcessInfo {
  int pid = 0;
  std::string exeName;    // file name of the executable image, without folder
  std::string argv0Name;  // file name of the first argument, without folder (scripts, wine)
};
// The process table; nullopt when it cannot be read.
std::optional<std::vector<ProcessInfo>> ListProcesses();
bool TerminateProcess(int pid);
// Nothing to enable on this platform: a process may signal the processes of its own user.
bool EnableDebugPrivilege();
int CurrentProcessId();
// The process ids of this process's children; empty when the process table cannot be read.
std::vector<int> ChildProcesses();
// Moves every thread of this process's child processes to background priority (nice 10) unless it
// runs lower already. The children are the browser's page and network processes (programs started
// with StartProgram are detached and not children): news must not take the processor from the update.
// Cannot be undone without privileges, so only for children that are never in a hurry.
void BackgroundChildProcesses();

// Starts a program (the shell's "open" verb on a program): the arguments are passed as separate words,
// working directory empty means the caller's own. Does not wait.
bool StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                  const std::string& workingDir = std::string());
// Windows runs any program file; here a program that arrived in a package (zip entries carry no mode)
// needs its execute permission before it can be started.
bool MakeExecutable(const std::string& path);
// Opens a web address in the user's browser.
bool OpenUrl(const std::string& url);
// Shows a folder in the user's file manager (the shell's "explore" verb).
bool OpenFolder(const std::string& folder);
// The operating system in one line for a support request: kernel, release, machine and distribution.
std::string SystemDescription();

// ---- Run-time libraries --------------------------------------------------------------------------

using LibraryHandle = void*;
// Loads a module by bare name ("Tidemend" gives Tidemend.so here): ExecutableDir() first,
// then the system's search path, as the Windows loader would. Null on failure; LastLibraryError() says why.
LibraryHandle LoadModule(const std::string& bareName);
void* GetSymbol(LibraryHandle library, const char* name);
// A function of any module the process has loaded already (the toolkit's own libraries): looked up at
// run time, so that no development files of theirs are needed. Null when none has it.
void* LoadedSymbol(const char* name);
void FreeModule(LibraryHandle library);
std::string LastLibraryError();
std::string ModuleFileName(const std::string& bareName);  // "Tidemend" -> "Tidemend.so"
// Full path of the module that contains address (the POSIX stand-in for GetModuleFileName).
std::string ModulePathOf(const void* address);

// ---- Display -------------------------------------------------------------------------------------

struct DisplayMode {
  int width = 1024;
  int height = 768;
  int bitsPerPixel = 32;
};
// The window kit's backend provides the display; until one does, a 1024x768x32 screen is assumed.
struct DisplayProvider {
  virtual ~DisplayProvider() = default;
  virtual DisplayMode Current() = 0;
  virtual bool Change(const DisplayMode& mode) = 0;  // false: the system refused
};
void SetDisplayProvider(DisplayProvider* provider);
DisplayMode CurrentDisplayMode();
bool ChangeDisplayMode(const DisplayMode& mode);

// ---- Message boxes -------------------------------------------------------------------------------

enum class MessageButtons { Ok, YesNo };
enum MessageAnswer { kAnswerOk = 1, kAnswerYes = 6, kAnswerNo = 7 };

struct MessageBoxRequest {
  void* owner = nullptr;  // the kit window that owns the box, or null
  std::string text;
  std::string caption;
  MessageButtons buttons = MessageButtons::Ok;
};
using MessageBoxHandler = std::function<int(const MessageBoxRequest&)>;

// Shows a message box and waits for the answer. Without a handler the request goes to the host
// process's handler (a module loaded into the launcher shows the launcher's dialogs), and without that
// to standard error with the default answer (OK, or No).
int ShowMessageBox(const MessageBoxRequest& request);
// The common case: a caption, a text and an OK button.
inline int ShowMessage(const std::string& caption, const std::string& text, void* owner = nullptr) {
  MessageBoxRequest request;
  request.owner = owner;
  request.caption = caption;
  request.text = text;
  return ShowMessageBox(request);
}
void SetMessageBoxHandler(MessageBoxHandler handler);

// Ends the process at once with the exit code, without running destructors of static objects.
[[noreturn]] void ExitProcessNow(int code);

}  // namespace platform
