// The launcher's entry routine: skin archive, main window, update thread, message loop, teardown.
#pragma once

#include <string>
#include <vector>

namespace launcher {

struct LaunchOptions {
  // --repair, for support: the game files are checked and mended once the version check and any due
  // update are done.
  bool repair = false;
};

// The options of a command line (the program's name left out); anything else is ignored, as it always
// has been.
LaunchOptions ParseLaunchOptions(const std::vector<std::string>& arguments);

// Runs the launcher on the window kit's current backend. Returns the process's exit code, 0 in every
// case. The instance folder is the executable's own (platform::ExecutableDir).
int RunLauncher(const LaunchOptions& options = LaunchOptions());

// Teardown when workers may still run: raises the stop flag and drops pending UI posts, so that no
// worker reaches a window being deleted.
void StopWorkers();

}  // namespace launcher
