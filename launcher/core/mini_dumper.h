// The launcher's crash handler: when the process crashes (a fatal signal, or an exception that escaped
// every handler in any thread) it writes a plain-text crash report beside the executable and ends the
// process. The launcher constructs one, quiet, first thing in its entry routine.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/crash.h"

namespace launcher {

class MiniDumper {
 public:
  // Paths are kept in fixed buffers prepared here; nothing is allocated at crash time.
  static constexpr std::size_t kPathChars = 4096;
  static constexpr std::size_t kNameChars = 256;
  static constexpr std::size_t kVersionChars = 64;

  // With no current handler: installs the process's crash handler, makes this object the current one and
  // keeps the flag, the executable's folder and name, and the Version and LVersion of version.ini (or of
  // tarn.ini when version.ini does not exist yet). Otherwise does nothing.
  explicit MiniDumper(bool quiet);
  // A crash after this object is gone takes the system's default action.
  virtual ~MiniDumper();
  MiniDumper(const MiniDumper&) = delete;
  MiniDumper& operator=(const MiniDumper&) = delete;

  // The current handler, null when none.
  static MiniDumper* Current();

 protected:
  // DumpPath = appDir + appName + "." + crashTime + ".dmp".
  virtual void FormatDumpPath();
  // Extra sections for the report; none.
  virtual std::size_t UserStreams(const platform::CrashNote** streams);
  // The text put into the prompt; empty.
  virtual const char* ErrorDescription();

  const platform::CrashContext* exception = nullptr;
  std::int64_t crashTime = 0;
  char DumpPath[kPathChars] = {};
  char appDir[kPathChars] = {};
  char appName[kNameChars] = {};
  std::int32_t quiet = 0;
  // Cut paths cannot name the report; the handler then reports a failure instead of writing elsewhere.
  bool pathCut = false;

 private:
  static void Filter(const platform::CrashContext& context);
  [[noreturn]] void Handle(const platform::CrashContext& context);

  char version_[kVersionChars] = {};
  char lVersion_[kVersionChars] = {};
};

}  // namespace launcher
