// The launcher's entry routine: skin archive, main window, update thread, message loop, teardown.
#pragma once

namespace launcher {

// Runs the launcher on the window kit's current backend. Returns the process's exit code, 0 in every
// case. The instance folder is the executable's own (platform::ExecutableDir).
int RunLauncher();

// Teardown when workers may still run: raises the stop flag and drops pending UI posts, so that no
// worker reaches a window being deleted.
void StopWorkers();

}  // namespace launcher
