// The hand-over of a launcher package to the updater program, kept in a record until the updater's
// work is seen done, so that a kill at any step neither loses the package nor records a launcher
// version whose files are missing.
#pragma once

#include <wx/string.h>

#include <functional>
#include <string>

namespace launcher {

class LauncherHandover {
 public:
  // The engine's game folder (ending with the separator) and its run-log switch, read where they are,
  // since the engine's owner sets them after construction.
  LauncherHandover(const std::string& instanceDir, const bool& logEnabled)
      : instanceDir_(instanceDir), logEnabled_(logEnabled) {}

  // How often a start runs the updater again for the same hand-over before it gives the package up (and
  // fetches it anew).
  static constexpr int kAttempts = 3;

  // A launcher package was unpacked into folder (ending with the separator) for the updater program.
  void Prepare(const std::string& folder);
  // A launcher package waits for the updater program: nothing of this run is cleaned up after it.
  bool Pending() const { return pending_; }
  // It waits, and the updater has not been started yet.
  bool Ready() const { return pending_ && !updaterPath_.empty(); }

  // The updater program's command line: a quote, the unpacked folder with its separator, "*", and the
  // instance folder; no closing quote.
  std::string CommandLine() const;
  // The record of a hand-over in progress, in the temp area.
  std::string RecordPath() const;
  // Writes the record of the hand-over to the updater program about to start.
  bool Record(const wxString& launcherVersion);
  // At start: a hand-over that a kill or a failed updater left unfinished is prepared to run again
  // (false: start the updater, and the launcher quits for it), one that is done has its launcher
  // version stored by recordLauncherVersion.
  bool Finish(const std::function<bool(const wxString& launcherVersion)>& recordLauncherVersion);
  // Starts the updater program; once, as the session may still send notifications until the launcher
  // has quit.
  void Start();

 private:
  const std::string& instanceDir_;
  const bool& logEnabled_;
  bool pending_ = false;
  std::string updaterPath_;
  std::string updaterSourceDir_;
};

}  // namespace launcher
