#include "launcher/core/mini_dumper.h"

#include <atomic>
#include <cerrno>
#include <string>

#include "platform/platform.h"

namespace launcher {
namespace {

std::atomic<MiniDumper*> g_current{nullptr};

void CopyText(char* target, std::size_t capacity, const std::string& text, bool* cut = nullptr) {
  platform::FixedText fixed(target, capacity);
  fixed.Append(text.c_str());
  if (cut && fixed.Overflowed()) *cut = true;
}

// The versions as the launcher starts with them: version.ini, which the main window seeds from tarn.ini
// when it is missing.
std::string StartVersion(const std::string& folder, const char* key) {
  const std::string seeded = platform::GetProfileString(folder + "tarn.ini", "Setup", key, "0.0");
  return platform::GetProfileString(folder + "version.ini", "Version", key, seeded);
}

}  // namespace

MiniDumper::MiniDumper(bool quietMode) {
  MiniDumper* none = nullptr;
  if (!g_current.compare_exchange_strong(none, this)) return;
  quiet = quietMode ? 1 : 0;
  const std::string folder = platform::ExecutableDir();
  CopyText(appDir, sizeof appDir, folder, &pathCut);
  CopyText(version_, sizeof version_, StartVersion(folder, "Version"));
  CopyText(lVersion_, sizeof lVersion_, StartVersion(folder, "LVersion"));
  if (!platform::InstallCrashHandler(&MiniDumper::Filter)) platform::SetCrashFilter(&MiniDumper::Filter);
  CopyText(appName, sizeof appName, platform::CrashExecutableName(), &pathCut);
}

MiniDumper::~MiniDumper() {
  MiniDumper* self = this;
  g_current.compare_exchange_strong(self, nullptr);
}

MiniDumper* MiniDumper::Current() {
  return g_current.load();
}

void MiniDumper::FormatDumpPath() {
  platform::FixedText path(DumpPath, sizeof DumpPath);
  path.Append(appDir).Append(appName).Append(".").AppendDecimal(crashTime).Append(".dmp");
  if (path.Overflowed()) pathCut = true;
}

std::size_t MiniDumper::UserStreams(const platform::CrashNote** streams) {
  *streams = nullptr;
  return 0;
}

const char* MiniDumper::ErrorDescription() {
  return "";
}

void MiniDumper::Filter(const platform::CrashContext& context) {
  // With no current handler the system's default action follows.
  if (MiniDumper* current = g_current.load()) current->Handle(context);
}

// Runs inside the signal handler: fixed buffers and async-signal-safe calls only.
void MiniDumper::Handle(const platform::CrashContext& context) {
  crashTime = platform::CrashClock();
  exception = &context;
  FormatDumpPath();

  static char message[kPathChars + 256];
  platform::FixedText text(message, sizeof message);
  if (!quiet) {
    // A crashed process cannot show a dialog and wait for an answer: the prompt goes to standard error
    // and the report is saved as if the answer were yes.
    text.Append("There was an unexpected error:\n\n")
        .Append(ErrorDescription())
        .Append("\nWould you like to save a diagnostic file?\n\nFilename: ")
        .Append(DumpPath)
        .Append("\n");
    platform::WriteToStandardError(message);
    text = platform::FixedText(message, sizeof message);
  }

  int error = 0;
  const int fd = pathCut ? (error = ENAMETOOLONG, -1) : platform::CreateCrashFile(DumpPath, &error);
  if (fd < 0) {
    text.Append("Failed to create dump file '")
        .Append(DumpPath)
        .Append("' (error ")
        .AppendDecimal(error)
        .Append(")");
  } else {
    const platform::CrashNote notes[] = {{"Version", version_}, {"LVersion", lVersion_}};
    platform::CrashReport report;
    report.crashTime = crashTime;
    report.notes = notes;
    report.noteCount = sizeof notes / sizeof notes[0];
    report.streamCount = UserStreams(&report.streams);
    if (!platform::WriteCrashReport(fd, context, report, &error)) {
      text.Append("Failed to save dump file to '")
          .Append(DumpPath)
          .Append("' (error ")
          .AppendDecimal(error)
          .Append(")");
    }
    platform::CloseCrashFile(fd);
  }
  if (text.Length() && !quiet) {
    text.Append("\n");
    platform::WriteToStandardError(message);
  }
  platform::EndProcessAfterCrash(0);
}

}  // namespace launcher
