// The run log: run.log beside the launcher, one run per file, one line per event.
//
// Lines that report a position begin with "%s(%d): " filled with the logging statement's file name
// (never a build machine's path) and line. Use the macros:
//   TARN_LOG_ERROR(" load tarn.ini error");                  -> "<time>: Error: run_log.cpp(12): load..."
//   TARN_LOG_MESSAGE(":process file is %s!", path);          -> "<time>: update.cpp(40):process file is ..."
// The text after "%s(%d):" is given with its own leading blank, so that texts without one keep theirs.
#pragma once

#include <wx/log.h>
#include <wx/string.h>

#include <memory>
#include <mutex>
#include <string>

#include "platform/platform.h"

namespace launcher {

constexpr const char* BaseName(const char* path) {
  const char* base = path;
  for (const char* p = path; *p; ++p) {
    if (*p == '/' || *p == '\\') base = p + 1;
  }
  return base;
}

// The log target on the open run.log: time stamp, level prefix, text, CR LF; each whole line is
// written in one piece under a lock and handed to the system at once.
class RunLogTarget : public wxLog {
 public:
  explicit RunLogTarget(std::unique_ptr<platform::LogFile> file);
  // After Detach the target drops every line; threads that still hold it do no harm.
  void Detach();

 protected:
  void DoLogText(const wxString& msg) override;

 private:
  std::mutex mutex_;
  std::unique_ptr<platform::LogFile> file_;
  bool detached_ = false;
};

// Opens instanceDir + "run.log" (created or emptied) and installs it as the active log target of every
// thread. Returns null when the file cannot be created; logging is then disabled.
RunLogTarget* OpenRunLog(const wxString& instanceDir);
// Detaches the target from wx logging; it is kept alive for threads that may still log.
void CloseRunLog(RunLogTarget* target);
// The target currently open, or null. Worker threads install it as their own target when they start.
RunLogTarget* CurrentRunLog();

// What the log macros hand to wx: a std::string is UTF-8 text (paths and errors below the windows are),
// anything else goes as it is.
template <typename T>
const T& LogArg(const T& value) {
  return value;
}
inline wxString LogArg(const std::string& text) {
  return wxString::FromUTF8(text.data(), text.size());
}

template <typename... Args>
void LogErrorAt(const char* file, int line, const wxString& format, const Args&... args) {
  wxLogError(wxString("%s(%d):") + format, file, line, LogArg(args)...);
}
template <typename... Args>
void LogMessageAt(const char* file, int line, const wxString& format, const Args&... args) {
  wxLogMessage(wxString("%s(%d):") + format, file, line, LogArg(args)...);
}

}  // namespace launcher

#define TARN_LOG_ERROR(fmt, ...) \
  ::launcher::LogErrorAt(::launcher::BaseName(__FILE__), __LINE__, fmt, ##__VA_ARGS__)
#define TARN_LOG_MESSAGE(fmt, ...) \
  ::launcher::LogMessageAt(::launcher::BaseName(__FILE__), __LINE__, fmt, ##__VA_ARGS__)
