#include "launcher/core/entry.h"

#include <curl/curl.h>
#include <wx/log.h>
#include <wx/socket.h>

#include <memory>

#include "kit/kit.h"
#include "launcher/core/frame_window.h"
#include "launcher/core/mini_dumper.h"
#include "launcher/core/my_thread.h"
#include "launcher/core/shared_state.h"
#include "launcher/update/update_engine.h"
#include "platform/platform.h"

namespace launcher {
namespace {

// Workers notice the stop flag at their next safe point; one blocked in a download may take longer.
constexpr unsigned kWorkerGraceMs = 2000;

}  // namespace

LaunchOptions ParseLaunchOptions(const std::vector<std::string>& arguments) {
  LaunchOptions options;
  for (const std::string& argument : arguments) options.repair = options.repair || argument == "--repair";
  return options;
}

void StopWorkers() {
  RequestStop();
  kit::DropPendingPosts();
}

int RunLauncher(const LaunchOptions& options) {
  MiniDumper dumper(true);
  const std::string folder = platform::ExecutableDir();
  kit::SetInstancePath(folder);
  kit::SetResourcePath(kit::GetInstancePath());
  kit::SetResourceZip("bt.dat");

  // The update thread runs the engine, never the window: the entry routine owns both.
  auto engine = std::make_unique<UpdateEngine>();
  auto* frame = new LauncherFrameWnd(*engine);
  g_mainWnd = frame;
  frame->Create(nullptr, "Tarn游戏", kit::WS_OVERLAPPEDWINDOW | kit::WS_VISIBLE, 0, 0, 0, 800, 572);
  frame->CenterWindow();

  const bool sockets = wxSocketBase::Initialize();
  curl_global_init(CURL_GLOBAL_ALL);
  engine->repairRequested = options.repair;
  // After the update the thread serves the player's requests for a repair until the launcher closes.
  StartWorker(
      [updates = engine.get()] {
        updates->RunThread();
        updates->ServeRepairs();
      },
      "Can't create the update thread!", "The UpdateThread run Error!", "update");

  kit::MessageLoop();

  StopWorkers();
  const bool workersDone = WaitForWorkers(kWorkerGraceMs);
  frame->ReleaseChildren();
  if (frame->runLog) {
    CloseRunLog(frame->runLog);
    frame->runLog = nullptr;
  }
  if (!workersDone) {
    // A worker is still inside a transfer that has no time limit. Everything the launcher keeps is on
    // disk already; end here rather than unload libraries under its feet.
    platform::ExitProcessNow(0);
  }
  g_mainWnd = nullptr;
  delete frame;
  engine.reset();
  if (sockets) wxSocketBase::Shutdown();
  curl_global_cleanup();
  return 0;
}

}  // namespace launcher
