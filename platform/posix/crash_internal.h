// Pieces of the crash handler shared by its files: output without allocation, the module map, the
// unwinder and the backtrace guard. Everything here runs inside the signal handler unless it says not.
#pragma once

#define UNW_LOCAL_ONLY
#include <libunwind.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "platform/crash.h"

namespace platform {
namespace crash_detail {

// Text written through a fixed buffer straight to a file descriptor.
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

// The executable's path as it was at installation.
extern char g_exePath[PATH_MAX];

// libunwind, looked up by name at installation (not in the handler).
struct Unwinder {
  int (*initLocal2)(unw_cursor_t*, unw_context_t*, int) = nullptr;
  int (*step)(unw_cursor_t*) = nullptr;
  int (*getReg)(unw_cursor_t*, unw_regnum_t, unw_word_t*) = nullptr;
  int (*getProcName)(unw_cursor_t*, char*, size_t, unw_word_t*) = nullptr;
  bool Ready() const { return initLocal2 && step && getReg && getProcName; }
};
extern Unwinder g_unwinder;

// The modules mapped into the process, read from /proc/self/maps and the ELF headers in memory.
struct Module {
  std::uintptr_t base;  // load bias: address = base + offset in the file
  std::uintptr_t low;
  std::uintptr_t high;
  const char* path;
  const unsigned char* buildId;
  std::size_t buildIdSize;
  bool elf;  // other mapped files (locale archives, caches, fonts) are no modules
};
void CollectModules();
const Module* ModuleOf(std::uintptr_t address);
void WriteModules(Out& out);

// A fault on the thread that writes the report: when it came while the backtrace was being written, this
// jumps back into the report writer, which ends the backtrace there; otherwise it returns.
void LeaveBacktraceAfterFault();
// The handler ran out of time: when the backtrace was being written, the report keeps what it has and
// the process ends; otherwise this returns.
void CutReportShort();

}  // namespace crash_detail
}  // namespace platform
