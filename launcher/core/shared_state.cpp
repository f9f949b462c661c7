/*
 * Defines the shared state; the stop flag is reachable only through its three functions.
 */
#include "launcher/core/shared_state.h"

#include "platform/platform.h"

namespace launcher {
namespace {
std::atomic<bool> g_stop{false};
}

std::atomic<LauncherFrameWnd*> g_mainWnd{nullptr};
// Taken from the platform tick count when this file's statics are initialised.
std::atomic<std::uint32_t> g_updateStartTick{platform::TickCount()};

bool StopRequested() {
  return g_stop.load();
}
void RequestStop() {
  g_stop = true;
}
void ResetStopForTesting() {
  g_stop = false;
}

SelectedServer& TheSelectedServer() {
  static SelectedServer server;
  return server;
}

}  // namespace launcher
