// The crash handler: fatal signals on an alternate stack, std::terminate, and the text report.
//
// Rules inside the handler: only system calls and code of our own that works on static buffers; no
// malloc, no stdio, no locks of ours. The backtrace comes from libunwind, loaded at installation with
// RTLD_LOCAL so that its _Unwind_* symbols never replace the C++ runtime's; without it glibc's backtrace()
// (primed at installation, when it may still allocate) gives the addresses without symbols.
#include "platform/crash.h"

#define UNW_LOCAL_ONLY
#include <cxxabi.h>
#include <dirent.h>
#include <dlfcn.h>
#include <elf.h>
#include <execinfo.h>
#include <fcntl.h>
#include <libunwind.h>
#include <limits.h>
#include <link.h>  // ElfW
#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <typeinfo>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

namespace platform {
namespace {

#define TARN_NAME_OF(symbol) TARN_NAME_OF2(symbol)
#define TARN_NAME_OF2(symbol) #symbol

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS};
// Our own stacks are large enough for libunwind reading symbol tables under the sanitizers too; a stack
// someone else gave the thread (the sanitizer runtime does) is kept when it has at least kMinStackBytes.
constexpr std::size_t kAltStackBytes = 256 * 1024;
constexpr std::size_t kMinStackBytes = 64 * 1024;
constexpr int kMaxFrames = 64;
constexpr long kMaxSteps = 200000;
constexpr std::size_t kMaxModules = 512;
constexpr std::size_t kMaxMappings = 8192;
constexpr std::size_t kPathPoolBytes = 128 * 1024;
// A handler that hangs (a lock held by the crashed code, say) must not keep a dead launcher alive.
constexpr unsigned kHandlerLimitSeconds = 10;

std::atomic<CrashFilter> g_filter{nullptr};
std::atomic<bool> g_installed{false};
std::atomic<int> g_handlingThread{0};
char g_exePath[PATH_MAX];
const char* g_exeName = "";
char g_exception[1024];

// libunwind, looked up by name at installation.
struct Unwinder {
  int (*initLocal2)(unw_cursor_t*, unw_context_t*, int) = nullptr;
  int (*step)(unw_cursor_t*) = nullptr;
  int (*getReg)(unw_cursor_t*, unw_regnum_t, unw_word_t*) = nullptr;
  int (*getProcName)(unw_cursor_t*, char*, size_t, unw_word_t*) = nullptr;
  bool Ready() const { return initLocal2 && step && getReg && getProcName; }
};
Unwinder g_unwinder;

int CurrentThreadId() {
  return static_cast<int>(::syscall(SYS_gettid));
}

// ---- Output without allocation -------------------------------------------------------------------

class Out {
 public:
  explicit Out(int fd) : fd_(fd) {}
  ~Out() { Flush(); }
  Out& Str(const char* text) {
    if (!text) return *this;
    for (; *text; ++text) Char(*text);
    return *this;
  }
  Out& Char(char c) {
    if (length_ == sizeof buffer_) Flush();
    buffer_[length_++] = c;
    return *this;
  }
  Out& Dec(std::int64_t value) {
    char digits[24];
    FixedText text(digits, sizeof digits);
    return Str(text.AppendDecimal(value).Text());
  }
  Out& Hex(std::uint64_t value, int width = 1) {
    char digits[16];
    int count = 0;
    do {
      digits[count++] = "0123456789abcdef"[value & 0xf];
      value >>= 4;
    } while (value && count < 16);
    Str("0x");
    for (int i = count; i < width; ++i) Char('0');
    while (count) Char(digits[--count]);
    return *this;
  }
  void Flush() {
    std::size_t done = 0;
    while (done < length_ && !failed_) {
      ssize_t n = ::write(fd_, buffer_ + done, length_ - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        failed_ = true;
        error_ = n < 0 ? errno : ENOSPC;
      }
    }
    length_ = 0;
  }
  bool Failed() const { return failed_; }
  int Error() const { return error_; }

 private:
  int fd_;
  char buffer_[2048];
  std::size_t length_ = 0;
  bool failed_ = false;
  int error_ = 0;
};

const char* SignalName(int signal) {
  switch (signal) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGBUS:
      return "SIGBUS";
    case SIGILL:
      return "SIGILL";
    case SIGFPE:
      return "SIGFPE";
    case SIGABRT:
      return "SIGABRT";
    case SIGSYS:
      return "SIGSYS";
    default:
      return "signal";
  }
}

// Reads a small file (a thread's comm) into buffer without its trailing newline; empty on failure.
void ReadSmallFile(const char* path, char* buffer, std::size_t capacity) {
  buffer[0] = '\0';
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  ssize_t n = ::read(fd, buffer, capacity - 1);
  ::close(fd);
  if (n <= 0) return;
  while (n > 0 && (buffer[n - 1] == '\n' || buffer[n - 1] == '\0')) --n;
  buffer[n] = '\0';
}

void ThreadName(int tid, char* buffer, std::size_t capacity) {
  char path[64];
  FixedText(path, sizeof path).Append("/proc/self/task/").AppendDecimal(tid).Append("/comm");
  ReadSmallFile(path, buffer, capacity);
}

// Civil date from days since 1970 (Howard Hinnant's algorithm), so that no time zone file is read.
void WriteUtc(Out& out, std::int64_t seconds) {
  std::int64_t days = seconds / 86400;
  std::int64_t rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t doe = days - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = yoe + era * 400 + (month <= 2);
  auto two = [&out](std::int64_t v) {
    out.Char(static_cast<char>('0' + v / 10)).Char(static_cast<char>('0' + v % 10));
  };
  out.Dec(year).Char('-');
  two(month);
  out.Char('-');
  two(day);
  out.Char(' ');
  two(rest / 3600);
  out.Char(':');
  two(rest / 60 % 60);
  out.Char(':');
  two(rest % 60);
  out.Str(" UTC");
}

// ---- Modules -------------------------------------------------------------------------------------
// The module map comes from /proc/self/maps and the ELF headers in memory, not from dl_iterate_phdr:
// that one takes the loader's lock, which the crashed code may hold.

struct Mapping {
  std::uintptr_t start;
  std::uintptr_t end;
  std::uintptr_t offset;
  bool readable;
  std::size_t path;  // into g_pathPool
};
Mapping g_mappings[kMaxMappings];
std::size_t g_mappingCount = 0;
char g_pathPool[kPathPoolBytes];
std::size_t g_pathPoolUsed = 0;

struct Module {
  std::uintptr_t base;  // load bias: address = base + offset in the file
  std::uintptr_t low;
  std::uintptr_t high;
  const char* path;
  const unsigned char* buildId;
  std::size_t buildIdSize;
  bool elf;  // other mapped files (locale archives, caches, fonts) are no modules
};
Module g_modules[kMaxModules];
std::size_t g_moduleCount = 0;

std::uintptr_t ParseHex(const char*& p) {
  std::uintptr_t value = 0;
  for (;; ++p) {
    const char c = *p;
    if (c >= '0' && c <= '9') {
      value = value * 16 + static_cast<std::uintptr_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      value = value * 16 + static_cast<std::uintptr_t>(c - 'a' + 10);
    } else {
      return value;
    }
  }
}

// One line of /proc/self/maps: "start-end perms offset dev inode   path".
void AddMapping(const char* line) {
  if (g_mappingCount == kMaxMappings) return;
  Mapping m{};
  const char* p = line;
  m.start = ParseHex(p);
  if (*p++ != '-') return;
  m.end = ParseHex(p);
  if (*p++ != ' ') return;
  m.readable = *p == 'r';
  while (*p && *p != ' ') ++p;
  while (*p == ' ') ++p;
  m.offset = ParseHex(p);
  for (int field = 0; field < 2; ++field) {  // device and inode
    while (*p == ' ') ++p;
    while (*p && *p != ' ') ++p;
  }
  while (*p == ' ') ++p;
  if (*p != '/' && std::strcmp(p, "[vdso]") != 0) return;
  const std::size_t length = std::strlen(p);
  // Mappings of one file follow each other: they share its name.
  if (g_mappingCount && std::strcmp(g_pathPool + g_mappings[g_mappingCount - 1].path, p) == 0) {
    m.path = g_mappings[g_mappingCount - 1].path;
  } else {
    if (g_pathPoolUsed + length + 1 > sizeof g_pathPool) return;
    m.path = g_pathPoolUsed;
    std::memcpy(g_pathPool + g_pathPoolUsed, p, length + 1);
    g_pathPoolUsed += length + 1;
  }
  g_mappings[g_mappingCount++] = m;
}

void ReadMappings() {
  g_mappingCount = 0;
  g_pathPoolUsed = 0;
  const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  static char chunk[4096];
  static char line[PATH_MAX + 128];
  std::size_t lineLength = 0;
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    for (ssize_t i = 0; i < got; ++i) {
      if (chunk[i] == '\n') {
        line[lineLength] = '\0';
        AddMapping(line);
        lineLength = 0;
      } else if (lineLength + 1 < sizeof line) {
        line[lineLength++] = chunk[i];
      }
    }
  }
  ::close(fd);
}

// True when [address, address + size) lies in one readable mapping.
bool Readable(std::uintptr_t address, std::size_t size) {
  for (std::size_t i = 0; i < g_mappingCount; ++i) {
    const Mapping& m = g_mappings[i];
    if (m.readable && address >= m.start && address + size <= m.end && address + size >= address) return true;
  }
  return false;
}

// The ELF headers of a file mapped from its start at header: its load bias and its GNU build id.
void ReadElf(std::uintptr_t header, Module& module) {
  if (!Readable(header, sizeof(ElfW(Ehdr)))) return;
  const auto* ehdr = reinterpret_cast<const ElfW(Ehdr)*>(header);
  if (std::memcmp(ehdr->e_ident, ELFMAG, SELFMAG) != 0 || ehdr->e_phentsize != sizeof(ElfW(Phdr))) return;
  const std::uintptr_t table = header + ehdr->e_phoff;
  if (!Readable(table, ehdr->e_phnum * sizeof(ElfW(Phdr)))) return;
  const auto* phdrs = reinterpret_cast<const ElfW(Phdr)*>(table);
  module.elf = true;
  for (int i = 0; i < ehdr->e_phnum; ++i) {
    if (phdrs[i].p_type == PT_LOAD && phdrs[i].p_offset == 0) {
      module.base = header - phdrs[i].p_vaddr;
      break;
    }
  }
  for (int i = 0; i < ehdr->e_phnum; ++i) {
    const ElfW(Phdr)& ph = phdrs[i];
    if (ph.p_type != PT_NOTE) continue;
    std::uintptr_t p = module.base + ph.p_vaddr;
    const std::uintptr_t end = p + ph.p_memsz;
    if (!Readable(p, ph.p_memsz)) continue;
    while (p + sizeof(ElfW(Nhdr)) <= end) {
      const auto* note = reinterpret_cast<const ElfW(Nhdr)*>(p);
      const std::uintptr_t name = p + sizeof(ElfW(Nhdr));
      const std::uintptr_t desc = name + ((note->n_namesz + 3) & ~3u);
      if (note->n_type == NT_GNU_BUILD_ID && note->n_namesz == 4 &&
          std::memcmp(reinterpret_cast<const char*>(name), "GNU", 4) == 0 && desc + note->n_descsz <= end) {
        module.buildId = reinterpret_cast<const unsigned char*>(desc);
        module.buildIdSize = note->n_descsz;
        return;
      }
      p = desc + ((note->n_descsz + 3) & ~3u);
    }
  }
}

void CollectModules() {
  ReadMappings();
  g_moduleCount = 0;
  for (std::size_t i = 0; i < g_mappingCount; ++i) {
    const Mapping& m = g_mappings[i];
    Module* module = nullptr;
    for (std::size_t k = 0; k < g_moduleCount && !module; ++k) {
      if (g_modules[k].path == g_pathPool + m.path) module = &g_modules[k];
    }
    if (!module) {
      if (g_moduleCount == kMaxModules) continue;
      module = &g_modules[g_moduleCount++];
      *module = Module{};
      module->path = g_pathPool + m.path;
      module->low = m.start;
      module->high = m.end;
      module->base = m.start - m.offset;
    }
    if (m.start < module->low) module->low = m.start;
    if (m.end > module->high) module->high = m.end;
    if (m.offset == 0 && !module->buildId) ReadElf(m.start, *module);
  }
}

const Module* ModuleOf(std::uintptr_t address) {
  for (std::size_t i = 0; i < g_moduleCount; ++i) {
    if (g_modules[i].elf && address >= g_modules[i].low && address < g_modules[i].high) return &g_modules[i];
  }
  return nullptr;
}

void WriteFrame(Out& out, long index, std::uintptr_t pc, const char* symbol, std::uintptr_t symbolOffset) {
  out.Char('#').Dec(index).Str(index < 10 ? "  " : " ").Hex(pc, 16);
  if (const Module* module = ModuleOf(pc)) {
    out.Char(' ').Str(module->path).Str("+").Hex(pc - module->base);
  } else {
    out.Str(" ?");
  }
  if (symbol && symbol[0]) out.Str(" (").Str(symbol).Str("+").Hex(symbolOffset).Char(')');
  out.Char('\n');
}

void WriteBacktrace(Out& out, const CrashContext& context) {
  static char symbol[512];
  if (g_unwinder.Ready() && context.machineContext) {
    static unw_cursor_t cursor;
    if (g_unwinder.initLocal2(&cursor, static_cast<unw_context_t*>(context.machineContext),
                              UNW_INIT_SIGNAL_FRAME) == 0) {
      // A stack overflow repeats one frame thousands of times: the run is written once with its count,
      // so that the frames that started the recursion still appear.
      unw_word_t previous = 0;
      long repeats = 0;
      int written = 0;
      int stepped = 0;
      for (long i = 0; i < kMaxSteps && written < kMaxFrames; ++i) {
        unw_word_t pc = 0;
        if (g_unwinder.getReg(&cursor, UNW_REG_IP, &pc) != 0 || pc == 0) break;
        if (pc == previous) {
          ++repeats;
        } else {
          if (repeats) out.Str("    (the frame above repeats ").Dec(repeats).Str(" more times)\n");
          repeats = 0;
          unw_word_t offset = 0;
          if (g_unwinder.getProcName(&cursor, symbol, sizeof symbol, &offset) != 0) symbol[0] = '\0';
          WriteFrame(out, static_cast<int>(i), pc, symbol, offset);
          ++written;
          previous = pc;
        }
        stepped = g_unwinder.step(&cursor);
        if (stepped <= 0) break;
      }
      if (repeats) out.Str("    (the frame above repeats ").Dec(repeats).Str(" more times)\n");
      if (stepped < 0) out.Str("    (the unwinder stopped here: error ").Dec(-stepped).Str(")\n");
      return;
    }
  }
  // The frames of the handler itself come first here.
  static void* frames[kMaxFrames];
  const int count = ::backtrace(frames, kMaxFrames);
  for (int i = 0; i < count; ++i) WriteFrame(out, i, reinterpret_cast<std::uintptr_t>(frames[i]), nullptr, 0);
}

void WriteThreads(Out& out, int crashed) {
  int fd = ::open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    out.Str("(the thread list cannot be read)\n");
    return;
  }
  static char entries[4096];
  static char name[64];
  for (;;) {
    const long got = ::syscall(SYS_getdents64, fd, entries, sizeof entries);
    if (got <= 0) break;
    for (long at = 0; at < got;) {
      // struct linux_dirent64: ino (8), off (8), reclen (2), type (1), name.
      unsigned short length;
      std::memcpy(&length, entries + at + 16, sizeof length);
      const char* entryName = entries + at + 19;
      at += length;
      if (entryName[0] < '0' || entryName[0] > '9') continue;
      int tid = 0;
      for (const char* p = entryName; *p >= '0' && *p <= '9'; ++p) tid = tid * 10 + (*p - '0');
      if (tid == crashed) continue;
      ThreadName(tid, name, sizeof name);
      out.Str("  ").Dec(tid).Str(" \"").Str(name).Str("\"\n");
    }
  }
  ::close(fd);
}

// ---- The handler ---------------------------------------------------------------------------------

Out* g_report = nullptr;  // the report while its backtrace is written
int g_cutShortExitCode = 0;
sigjmp_buf g_backtraceFault;
volatile sig_atomic_t g_inBacktrace = 0;

// The handler did not finish in time. A backtrace that hangs keeps what the report has so far; anything
// else ends the process as SIGALRM would.
void OnHandlerTimeout(int) {
  if (Out* out = g_report) {
    out->Str("\n(the report was cut short here: the backtrace did not finish in time)\n");
    out->Flush();
    ::_exit(g_cutShortExitCode);
  }
  ::_exit(128 + SIGALRM);
}

// Ends the process with the signal's own default action.
[[noreturn]] void DefaultAction(int signal) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = SIG_DFL;
  ::sigaction(signal, &action, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(signal);
  ::_exit(128 + signal);
}

void OnFatalSignal(int signal, siginfo_t* info, void* machineContext) {
  const int tid = CurrentThreadId();
  int idle = 0;
  if (!g_handlingThread.compare_exchange_strong(idle, tid)) {
    // The unwinder faulted on a damaged stack: the backtrace ends there and the report goes on.
    if (idle == tid && g_inBacktrace) ::siglongjmp(g_backtraceFault, 1);
    // Another thread is writing the report and will end the process; this one waits for that. Elsewhere
    // in the handler the fatal signals stay blocked, so a second fault there ends the process at once.
    if (idle != tid) {
      for (;;) ::pause();
    }
    DefaultAction(signal);
  }
  // The limit must end the process whatever someone else did with SIGALRM.
  struct sigaction alarmAction;
  std::memset(&alarmAction, 0, sizeof alarmAction);
  alarmAction.sa_handler = &OnHandlerTimeout;
  ::sigaction(SIGALRM, &alarmAction, nullptr);
  ::alarm(kHandlerLimitSeconds);

  CrashContext context;
  context.signal = signal;
  context.threadId = tid;
  context.machineContext = machineContext;
  if (info) {
    context.code = info->si_code;
    if (info->si_code > 0) {
      context.faultAddress = info->si_addr;
    } else {
      context.senderPid = info->si_pid;
    }
  }
  if (signal == SIGABRT && g_exception[0]) context.exception = g_exception;
  if (CrashFilter filter = g_filter.load()) filter(context);
  DefaultAction(signal);
}

void CopyInto(char* target, std::size_t capacity, std::size_t& at, const char* text) {
  while (text && *text && at + 1 < capacity) target[at++] = *text++;
  target[at] = '\0';
}

// An exception escaped every handler (or a thread called std::terminate): keep its type and what() for
// the report, then abort into the signal handler. This runs before the signal, where allocating is still
// allowed, and the crashing code's frames are still on the stack.
[[noreturn]] void OnTerminate() {
  std::size_t at = 0;
  g_exception[0] = '\0';
  if (std::type_info* type = abi::__cxa_current_exception_type()) {
    int status = 0;
    char* readable = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
    CopyInto(g_exception, sizeof g_exception, at, status == 0 && readable ? readable : type->name());
    std::free(readable);
    try {
      throw;
    } catch (const std::exception& e) {
      CopyInto(g_exception, sizeof g_exception, at, ": ");
      CopyInto(g_exception, sizeof g_exception, at, e.what());
    } catch (...) {
    }
  } else {
    CopyInto(g_exception, sizeof g_exception, at, "std::terminate without an exception");
  }
  std::abort();
}

#if defined(__SANITIZE_ADDRESS__)
// The sanitizers run before main and keep their own handlers for what they find; a finding is a
// failure of the build under test, not a player's crash. When a sanitizer ends the process (with abort()
// under abort_on_error), the signals take their default action again instead of a quiet exit with 0.
void OnSanitizerDeath() {
  g_filter = nullptr;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = SIG_DFL;
  for (int signal : kFatalSignals) ::sigaction(signal, &action, nullptr);
}
#endif

void LoadUnwinder() {
  void* library = ::dlopen("libunwind.so.8", RTLD_NOW | RTLD_LOCAL);
  if (!library) return;
  Unwinder unwinder;
  unwinder.initLocal2 =
      reinterpret_cast<decltype(unwinder.initLocal2)>(::dlsym(library, TARN_NAME_OF(unw_init_local2)));
  unwinder.step = reinterpret_cast<decltype(unwinder.step)>(::dlsym(library, TARN_NAME_OF(unw_step)));
  unwinder.getReg = reinterpret_cast<decltype(unwinder.getReg)>(::dlsym(library, TARN_NAME_OF(unw_get_reg)));
  unwinder.getProcName =
      reinterpret_cast<decltype(unwinder.getProcName)>(::dlsym(library, TARN_NAME_OF(unw_get_proc_name)));
  // The global cache takes a lock; a crash inside the unwinder would leave it held.
  auto setCaching = reinterpret_cast<int (*)(unw_addr_space_t, unw_caching_policy_t)>(
      ::dlsym(library, TARN_NAME_OF(unw_set_caching_policy)));
  auto* space = static_cast<unw_addr_space_t*>(::dlsym(library, TARN_NAME_OF(unw_local_addr_space)));
  if (setCaching && space) setCaching(*space, UNW_CACHE_NONE);
  if (unwinder.Ready()) g_unwinder = unwinder;
}

struct ThreadStack {
  void* memory = nullptr;
  std::size_t size = 0;
  ~ThreadStack() {
    if (!memory) return;
    stack_t current;
    if (::sigaltstack(nullptr, &current) == 0 && current.ss_sp == memory) {
      stack_t off{};
      off.ss_flags = SS_DISABLE;
      ::sigaltstack(&off, nullptr);
    }
    ::munmap(memory, size);
  }
};

}  // namespace

bool InstallCrashHandler(CrashFilter filter) {
  bool expected = false;
  if (!g_installed.compare_exchange_strong(expected, true)) return false;
  g_filter = filter;

  const ssize_t length = ::readlink("/proc/self/exe", g_exePath, sizeof g_exePath - 1);
  g_exePath[length > 0 ? length : 0] = '\0';
  const char* slash = std::strrchr(g_exePath, '/');
  g_exeName = slash ? slash + 1 : g_exePath;

  LoadUnwinder();
  if (!g_unwinder.Ready()) {
    // backtrace() loads its unwinder on first use; do that now, while allocating is allowed.
    void* frame[1];
    ::backtrace(frame, 1);
  }
  PrepareCrashStack();

  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_sigaction = &OnFatalSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int signal : kFatalSignals) sigaddset(&action.sa_mask, signal);
  for (int signal : kFatalSignals) ::sigaction(signal, &action, nullptr);
  std::set_terminate(&OnTerminate);
#if defined(__SANITIZE_ADDRESS__)
  __sanitizer_set_death_callback(&OnSanitizerDeath);
#endif
  return true;
}

void SetCrashFilter(CrashFilter filter) {
  g_filter = filter;
}

void PrepareCrashStack() {
  thread_local ThreadStack stack;
  if (stack.memory) return;
  stack_t current;
  if (::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE) &&
      current.ss_size >= kMinStackBytes)
    return;
  // A guard page below the stack turns an overflow of the handler itself into an immediate end.
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t size = kAltStackBytes + page;
  void* memory =
      ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (memory == MAP_FAILED) return;
  ::mprotect(memory, page, PROT_NONE);
  stack_t alternate{};
  alternate.ss_sp = static_cast<char*>(memory) + page;
  alternate.ss_size = kAltStackBytes;
  if (::sigaltstack(&alternate, nullptr) != 0) {
    ::munmap(memory, size);
    return;
  }
  stack.memory = memory;
  stack.size = size;
}

std::int64_t CrashClock() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec;
}

FixedText::FixedText(char* buffer, std::size_t capacity) : buffer_(buffer), capacity_(capacity) {
  if (capacity_) buffer_[0] = '\0';
}

FixedText& FixedText::Append(const char* text) {
  for (; text && *text; ++text) {
    if (length_ + 1 >= capacity_) {
      overflowed_ = true;
      break;
    }
    buffer_[length_++] = *text;
  }
  if (capacity_) buffer_[length_] = '\0';
  return *this;
}

FixedText& FixedText::AppendDecimal(std::int64_t value) {
  char digits[24];
  int count = 0;
  // Negative values are built digit by digit from the negative side, so the smallest one works too.
  const bool negative = value < 0;
  do {
    const int digit = static_cast<int>(value % 10);
    digits[count++] = static_cast<char>('0' + (negative ? -digit : digit));
    value /= 10;
  } while (value != 0);
  char text[26];
  std::size_t at = 0;
  if (negative) text[at++] = '-';
  while (count) text[at++] = digits[--count];
  text[at] = '\0';
  return Append(text);
}

int CreateCrashFile(const char* path, int* error) {
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 && error) *error = errno;
  return fd;
}

bool WriteCrashReport(int fd, const CrashContext& context, const CrashReport& report, int* error) {
  CollectModules();

  static char name[64];
  ThreadName(context.threadId, name, sizeof name);
  Out out(fd);
  out.Str("Crash report of ").Str(g_exePath).Str("\n\n");
  out.Str("signal: ")
      .Str(SignalName(context.signal))
      .Str(" (")
      .Dec(context.signal)
      .Str("), code ")
      .Dec(context.code);
  if (context.senderPid) out.Str(", sent by process ").Dec(context.senderPid);
  if (context.code > 0)
    out.Str(", fault address ").Hex(reinterpret_cast<std::uintptr_t>(context.faultAddress), 16);
  out.Char('\n');
  if (context.exception) out.Str("exception: ").Str(context.exception).Char('\n');
  out.Str("time: ");
  WriteUtc(out, report.crashTime);
  out.Str(" (").Dec(report.crashTime).Str(")\n");
  for (std::size_t i = 0; i < report.noteCount; ++i)
    out.Str(report.notes[i].name).Str(": ").Str(report.notes[i].text).Char('\n');
  out.Str("process: ").Dec(::getpid()).Char('\n');
  out.Str("thread: ").Dec(context.threadId).Str(" \"").Str(name).Str("\"\n");

  // What needs no lock comes first and is on disk before the unwinder runs: the unwinder looks up
  // unwind tables under the loader's lock, which the crashed code may hold.
  out.Str("\nother threads:\n");
  WriteThreads(out, context.threadId);

  out.Str("\nmodules (start, end, path, build id):\n");
  for (std::size_t i = 0; i < g_moduleCount; ++i) {
    const Module& m = g_modules[i];
    if (!m.elf) continue;
    out.Hex(m.low, 16).Char(' ').Hex(m.high, 16).Char(' ').Str(m.path).Str(" build-id ");
    if (m.buildIdSize == 0) out.Str("none");
    for (std::size_t b = 0; b < m.buildIdSize; ++b) {
      out.Char("0123456789abcdef"[m.buildId[b] >> 4]).Char("0123456789abcdef"[m.buildId[b] & 0xf]);
    }
    out.Char('\n');
  }
  out.Flush();

  out.Str("\nbacktrace of thread ")
      .Dec(context.threadId)
      .Str(" (frame, address, module+offset, symbol+offset; above #0 the addresses are return addresses):\n");
  g_cutShortExitCode = report.exitCodeIfCutShort;
  g_report = &out;
  // Only while the unwinder reads the crashed stack may a fault on this thread come back here.
  sigset_t faults;
  sigemptyset(&faults);
  sigaddset(&faults, SIGSEGV);
  sigaddset(&faults, SIGBUS);
  if (sigsetjmp(g_backtraceFault, 1) == 0) {
    g_inBacktrace = 1;
    ::pthread_sigmask(SIG_UNBLOCK, &faults, nullptr);
    WriteBacktrace(out, context);
  } else {
    out.Str("    (the backtrace stopped here: the stack could not be read further)\n");
  }
  ::pthread_sigmask(SIG_BLOCK, &faults, nullptr);
  g_inBacktrace = 0;
  g_report = nullptr;

  for (std::size_t i = 0; i < report.streamCount; ++i)
    out.Str("\n").Str(report.streams[i].name).Str(":\n").Str(report.streams[i].text).Char('\n');
  out.Flush();
  if (out.Failed() && error) *error = out.Error();
  return !out.Failed();
}

void NameThisThread(const char* name) {
  // The system keeps 15 characters.
  char shortName[16];
  FixedText(shortName, sizeof shortName).Append(name);
  ::pthread_setname_np(::pthread_self(), shortName);
}

void CloseCrashFile(int fd) {
  if (fd >= 0) ::close(fd);
}

void WriteToStandardError(const char* text) {
  Out(2).Str(text);
}

const char* CrashExecutableName() {
  return g_exeName;
}

void EndProcessAfterCrash(int code) {
  ::_exit(code);
}

}  // namespace platform
