// Process-wide state shared by the main window and the worker threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace launcher {

class LauncherFrameWnd;

// The one main window; null before it is created and after teardown. Workers receive it as the
// argument of their thread function and must check StopRequested() before touching it.
extern std::atomic<LauncherFrameWnd*> g_mainWnd;

// Raised by teardown before the windows are deleted: workers stop at their next safe point and post
// nothing more to the UI thread.
bool StopRequested();
void RequestStop();
void ResetStopForTesting();

// The player's current server choice (UI thread only; workers read it inside posted closures).
struct SelectedServer {
  std::string address;
  std::string port;
  std::string chargeIp;
  std::string sid;

  bool Complete() const { return !address.empty() && !port.empty() && !chargeIp.empty() && !sid.empty(); }
  void Clear() { *this = SelectedServer(); }
};
SelectedServer& TheSelectedServer();

// Tick count at process start; the update thread resets it when a version check succeeds.
extern std::atomic<std::uint32_t> g_updateStartTick;

}  // namespace launcher
