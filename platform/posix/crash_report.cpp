// The crash report: a plain text that support can read and developers can symbolise offline.
#include <execinfo.h>
#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>

#include <cstring>

#include "platform/posix/crash_internal.h"

namespace platform {
namespace crash_detail {
namespace {

// Caps the number of frames written; skipped repeats do not count toward it.
constexpr int kMaxFrames = 64;
// Caps unwinder steps, including repeated frames, so a deep recursion cannot keep the loop running
// indefinitely.
constexpr long kMaxSteps = 200000;

// Non-null only while the backtrace is written, which is how CutReportShort knows whether it may
// end the process itself.
Out* g_report = nullptr;  // the report while its backtrace is written
int g_cutShortExitCode = 0;
sigjmp_buf g_backtraceFault;
// This is read from the signal handler through LeaveBacktraceAfterFault, hence volatile
// sig_atomic_t.
volatile sig_atomic_t g_inBacktrace = 0;

// Only the signals the handler installs have names; any other signal prints as "signal".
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
  // The buffer is empty from the start, so every failure path leaves an empty string. Capacity
  // must be at least 1.
  buffer[0] = '\0';
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  // A single read is done; anything beyond capacity - 1 bytes is lost.
  ssize_t n = ::read(fd, buffer, capacity - 1);
  ::close(fd);
  if (n <= 0) return;
  while (n > 0 && (buffer[n - 1] == '\n' || buffer[n - 1] == '\0')) --n;
  buffer[n] = '\0';
}

void ThreadName(int tid, char* buffer, std::size_t capacity) {
  char path[64];
  // For thread 1234 this builds "/proc/self/task/1234/comm".
  FixedText(path, sizeof path).Append("/proc/self/task/").AppendDecimal(tid).Append("/comm");
  ReadSmallFile(path, buffer, capacity);
}

// Civil date from days since 1970 (Howard Hinnant's algorithm), so that no time zone file is read.
void WriteUtc(Out& out, std::int64_t seconds) {
  // Floor division into whole days and seconds of the day. Seconds -1 give days -1 and rest 86399.
  std::int64_t days = seconds / 86400;
  std::int64_t rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  // Traced for seconds 0: days 719468, era 4, doe 135080, yoe 369, doy 306, mp 10, day 1, month 1,
  // year 369 + 1600 + 1 = 1970.
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t doe = days - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = yoe + era * 400 + (month <= 2);
  // Writes exactly two digits, so v must be in 0..99.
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

// The module-relative offset pc - base is what offline symbolisation needs. A frame outside every
// ELF module shows "?", and a symbol is written only when one was found.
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
  // Starting from the signal's machine context makes the unwinder begin at the faulting frame, not
  // in the handler. Without libunwind or a context, the code falls through to backtrace().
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
      // Frame numbers count steps, not written lines. If frame #3 repeats 500 times, the repeat
      // line follows #3 and the next frame written is #504.
      for (long i = 0; i < kMaxSteps && written < kMaxFrames; ++i) {
        unw_word_t pc = 0;
        // A register read failure or a zero pc ends the walk.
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
        // step returns a positive value when there is another frame, 0 at the outermost frame, and
        // a negative error code otherwise.
        stepped = g_unwinder.step(&cursor);
        if (stepped <= 0) break;
      }
      if (repeats) out.Str("    (the frame above repeats ").Dec(repeats).Str(" more times)\n");
      if (stepped < 0) out.Str("    (the unwinder stopped here: error ").Dec(-stepped).Str(")\n");
      // Once libunwind has initialised, backtrace() is never tried, even if no frame was written.
      return;
    }
  }
  // The frames of the handler itself come first here.
  static void* frames[kMaxFrames];
  // This fallback gives bare addresses. WriteFrame still maps them to module offsets.
  const int count = ::backtrace(frames, kMaxFrames);
  for (int i = 0; i < count; ++i) WriteFrame(out, i, reinterpret_cast<std::uintptr_t>(frames[i]), nullptr, 0);
}

// Lists the other threads through raw getdents64 on /proc/self/task, with static buffers instead
// of opendir, which allocates.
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
      // d_reclen is at byte 16 of each record. memcpy avoids a misaligned read.
      std::memcpy(&length, entries + at + 16, sizeof length);
      const char* entryName = entries + at + 19;
      at += length;
      // Skips "." and "..". Every other entry is a numeric thread id.
      if (entryName[0] < '0' || entryName[0] > '9') continue;
      int tid = 0;
      for (const char* p = entryName; *p >= '0' && *p <= '9'; ++p) tid = tid * 10 + (*p - '0');
      // The crashed thread is skipped here because the report header already names it.
      if (tid == crashed) continue;
      ThreadName(tid, name, sizeof name);
      out.Str("  ").Dec(tid).Str(" \"").Str(name).Str("\"\n");
    }
  }
  ::close(fd);
}

}  // namespace

// Jumps back only while the backtrace is being written. Otherwise it returns, and OnFatalSignal
// ends the process with the signal's default action.
void LeaveBacktraceAfterFault() {
  if (g_inBacktrace) ::siglongjmp(g_backtraceFault, 1);
}

// With a report in progress, this writes the notice, flushes what is buffered and exits with the
// report's chosen code. Otherwise it returns, and the timeout handler exits with 128 + SIGALRM.
void CutReportShort() {
  if (Out* out = g_report) {
    out->Str("\n(the report was cut short here: the backtrace did not finish in time)\n");
    out->Flush();
    ::_exit(g_cutShortExitCode);
  }
}

}  // namespace crash_detail

using namespace crash_detail;

// Wall-clock seconds since 1970, for WriteUtc.
std::int64_t CrashClock() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec;
}

// With a nonzero capacity, the buffer holds an empty string from construction.
FixedText::FixedText(char* buffer, std::size_t capacity) : buffer_(buffer), capacity_(capacity) {
  if (capacity_) buffer_[0] = '\0';
}

FixedText& FixedText::Append(const char* text) {
  for (; text && *text; ++text) {
    // One byte is always kept for the terminator: a 16-byte buffer holds 15 characters, and the
    // rest is dropped with overflowed_ set.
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
    // For the smallest int64, value % 10 is -8, so digit 8 is written without ever negating the
    // value.
    const int digit = static_cast<int>(value % 10);
    digits[count++] = static_cast<char>('0' + (negative ? -digit : digit));
    value /= 10;
  } while (value != 0);
  // Room for 19 digits, a sign and the terminator.
  char text[26];
  std::size_t at = 0;
  if (negative) text[at++] = '-';
  while (count) text[at++] = digits[--count];
  text[at] = '\0';
  return Append(text);
}

int CreateCrashFile(const char* path, int* error) {
  // Creates or truncates the file with mode 0644. errno is stored only on failure, and only when
  // error is given.
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 && error) *error = errno;
  return fd;
}

// Modules are collected first because WriteFrame relies on ModuleOf. Returns false, with the write
// errno in *error, if any write to fd failed.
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
  // senderPid is set only for signals sent by a process (code <= 0), so a fault never shows a
  // sender.
  if (context.senderPid) out.Str(", sent by process ").Dec(context.senderPid);
  // A positive code means the kernel raised the signal, so si_addr holds the faulting address.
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
  WriteModules(out);
  // This flush puts everything so far on disk before the unwinder runs, so a hang or fault later
  // in the report cannot lose it.
  out.Flush();

  out.Str("\nbacktrace of thread ")
      .Dec(context.threadId)
      .Str(" (frame, address, module+offset, symbol+offset; above #0 the addresses are return addresses):\n");
  // Both values are set before the unwinder starts, so a timeout during unwinding can end the
  // process with the report's exit code.
  g_cutShortExitCode = report.exitCodeIfCutShort;
  g_report = &out;
  // Only while the unwinder reads the crashed stack may a fault on this thread come back here.
  sigset_t faults;
  sigemptyset(&faults);
  sigaddset(&faults, SIGSEGV);
  sigaddset(&faults, SIGBUS);
  // The saved mask, taken while the handler still blocks the fatal signals, is restored by the
  // jump, so SIGSEGV and SIGBUS are blocked again afterward.
  if (sigsetjmp(g_backtraceFault, 1) == 0) {
    // Set before the faults are unblocked, so a fault right after unblocking already jumps back
    // here.
    g_inBacktrace = 1;
    ::pthread_sigmask(SIG_UNBLOCK, &faults, nullptr);
    WriteBacktrace(out, context);
  } else {
    // Reached through LeaveBacktraceAfterFault after a fault while reading the crashed stack. The
    // frames written so far stay in the report.
    out.Str("    (the backtrace stopped here: the stack could not be read further)\n");
  }
  ::pthread_sigmask(SIG_BLOCK, &faults, nullptr);
  // Cleared only after the faults are blocked again, so no fault can jump into a finished
  // backtrace.
  g_inBacktrace = 0;
  g_report = nullptr;

  // Streams come last, so a backtrace that hangs or faults has already cost nothing that came
  // before it.
  for (std::size_t i = 0; i < report.streamCount; ++i)
    out.Str("\n").Str(report.streams[i].name).Str(":\n").Str(report.streams[i].text).Char('\n');
  out.Flush();
  if (out.Failed() && error) *error = out.Error();
  return !out.Failed();
}

// A negative descriptor, such as a failed CreateCrashFile, is ignored.
void CloseCrashFile(int fd) {
  if (fd >= 0) ::close(fd);
}

void WriteToStandardError(const char* text) {
  // The temporary's destructor flushes the buffered text at the end of the statement.
  Out(2).Str(text);
}

}  // namespace platform
