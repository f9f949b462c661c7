// Crash handling: one process-wide handler for the fatal signals and for std::terminate, and the
// async-signal-safe pieces a crash filter uses to write a plain-text crash report.
//
// Everything the handler needs is prepared at installation (buffers, the unwinder, the executable's path);
// the handler itself allocates nothing and takes no lock of ours, so it works after heap corruption and on
// a thread that overflowed its stack.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// What the handler learnt about a crash, handed to the filter on the crashing thread.
struct CrashContext {
  int signal = 0;
  int code = 0;                        // the signal's si_code
  const void* faultAddress = nullptr;  // the address a fault touched (faults only)
  int senderPid = 0;                   // a signal sent by a process (kill, raise, abort): its id
  void* machineContext = nullptr;      // the interrupted thread's registers (ucontext_t)
  const char* exception = nullptr;     // an exception that escaped every handler: "type: what()"
  int threadId = 0;
};

// Runs inside the signal handler on the crashing thread: async-signal-safe calls only. It ends the
// process; when it returns, the signal's default action ends it instead.
using CrashFilter = void (*)(const CrashContext& context);

// Under AddressSanitizer the handler is installed after the sanitizer's own (which the sanitizer allows)
// and reports crashes the same way; only the sanitizer's findings keep their report and a failing exit.
//
// Installs the handler for SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT and SIGSYS (on an alternate stack)
// and for std::terminate, and gives the calling thread its alternate stack. Once per process: false when
// a handler is installed already.
bool InstallCrashHandler(CrashFilter filter);
// Sets the filter the installed handler calls; null: the default action (a core dump) follows.
void SetCrashFilter(CrashFilter filter);

// The alternate signal stack is per thread: every thread that should report its own stack overflow calls
// this once when it starts. The stack is released when the thread ends.
void PrepareCrashStack();
// Names the calling thread, so that a crash report says which thread crashed (up to 15 characters).
void NameThisThread(const char* name);

// ---- Async-signal-safe helpers for the filter ----------------------------------------------------

// Seconds since 1970 (UTC).
std::int64_t CrashClock();

// Text in a caller's fixed buffer, cut (and marked as cut) when it does not fit; never allocates.
class FixedText {
 public:
  FixedText(char* buffer, std::size_t capacity);
  FixedText& Append(const char* text);
  FixedText& AppendDecimal(std::int64_t value);
  const char* Text() const { return buffer_; }
  std::size_t Length() const { return length_; }
  bool Overflowed() const { return overflowed_; }

 private:
  char* buffer_;
  std::size_t capacity_;
  std::size_t length_ = 0;
  bool overflowed_ = false;
};

// A named text: a header line of the report ("version: 1.0"), or a section at its end.
struct CrashNote {
  const char* name;
  const char* text;
};

struct CrashReport {
  std::int64_t crashTime = 0;
  const CrashNote* notes = nullptr;  // header lines after the time
  std::size_t noteCount = 0;
  const CrashNote* streams = nullptr;  // sections after the module map
  std::size_t streamCount = 0;
  // A backtrace that does not finish within seconds (the unwinder waits for a lock the crashed code holds)
  // is cut short: the report keeps what it has and the process ends with this code.
  int exitCodeIfCutShort = 0;
};

// Creates or empties the report file; -1 with *error set to the system's code.
int CreateCrashFile(const char* path, int* error);
// Writes the report: the signal, the time, the notes, the crashing thread, the other threads, the module
// map with build ids, the crashing thread's backtrace, the streams. False with *error set when a write
// failed.
bool WriteCrashReport(int fd, const CrashContext& context, const CrashReport& report, int* error);
void CloseCrashFile(int fd);
void WriteToStandardError(const char* text);
// The executable's file name as it was at installation: a launcher replaced by its update while running
// still names itself.
const char* CrashExecutableName();
[[noreturn]] void EndProcessAfterCrash(int code);

}  // namespace platform
