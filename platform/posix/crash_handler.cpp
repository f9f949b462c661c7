// The crash handler: the fatal signals on an alternate stack, std::terminate, and the filter they reach.
//
// Rules inside the handler: only system calls and code of our own that works on static buffers; no
// malloc, no stdio, no locks of ours. The backtrace comes from libunwind, loaded at installation with
// RTLD_LOCAL so that its _Unwind_* symbols never replace the C++ runtime's; without it glibc's backtrace()
// (primed at installation, when it may still allocate) gives the addresses without symbols.
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <typeinfo>

#include "platform/posix/crash_internal.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

namespace platform {
namespace crash_detail {
char g_exePath[PATH_MAX];
Unwinder g_unwinder;
}  // namespace crash_detail

using namespace crash_detail;

namespace {

#define TARN_NAME_OF(symbol) TARN_NAME_OF2(symbol)
#define TARN_NAME_OF2(symbol) #symbol

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS};
// Our own stacks are large enough for libunwind reading symbol tables under the sanitizers too; a stack
// someone else gave the thread (the sanitizer runtime does) is kept when it has at least kMinStackBytes.
constexpr std::size_t kAltStackBytes = 256 * 1024;
constexpr std::size_t kMinStackBytes = 64 * 1024;
// A handler that hangs (a lock held by the crashed code, say) must not keep a dead launcher alive.
constexpr unsigned kHandlerLimitSeconds = 10;

std::atomic<CrashFilter> g_filter{nullptr};
std::atomic<bool> g_installed{false};
std::atomic<int> g_handlingThread{0};
const char* g_exeName = "";
char g_exception[1024];

int CurrentThreadId() {
  return static_cast<int>(::syscall(SYS_gettid));
}

// The handler did not finish in time: a backtrace that hangs keeps the report so far; anything else
// ends the process as SIGALRM would.
void OnHandlerTimeout(int) {
  CutReportShort();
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
    if (idle == tid) LeaveBacktraceAfterFault();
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
  void* memory = nullptr;  // with the guard page
  void* usable = nullptr;  // above it
  std::size_t size = 0;
  ~ThreadStack() {
    if (!memory) return;
    stack_t current;
    if (::sigaltstack(nullptr, &current) == 0 && current.ss_sp == usable) {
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
  // backtrace(), the fallback, loads its own unwinder on first use: that happens now, while allocating
  // is allowed.
  void* frame[1];
  ::backtrace(frame, 1);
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
  stack.usable = alternate.ss_sp;
  stack.size = size;
}

void NameThisThread(const char* name) {
  // The system keeps 15 characters.
  char shortName[16];
  FixedText(shortName, sizeof shortName).Append(name);
  ::pthread_setname_np(::pthread_self(), shortName);
}

const char* CrashExecutableName() {
  return g_exeName;
}

void EndProcessAfterCrash(int code) {
  ::_exit(code);
}

}  // namespace platform
