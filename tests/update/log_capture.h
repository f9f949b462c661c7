// Records the run-log lines written while it lives, in place of the active wxWidgets log target.
#pragma once

#include <wx/log.h>

#include <string>
#include <vector>

namespace update_testing {

class LogCapture : public wxLog {
 public:
  LogCapture() : previous_(wxLog::SetActiveTarget(this)) {}
  ~LogCapture() override { wxLog::SetActiveTarget(previous_); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  const std::vector<std::string>& lines() const { return lines_; }
  bool Contains(const std::string& text) const {
    for (const std::string& l : lines_) {
      if (l.find(text) != std::string::npos) return true;
    }
    return false;
  }

 protected:
  void DoLogTextAtLevel(wxLogLevel, const wxString& msg) override { lines_.push_back(msg.utf8_string()); }

 private:
  wxLog* previous_;
  std::vector<std::string> lines_;
};

}  // namespace update_testing
