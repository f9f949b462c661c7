// Runs the launcher's update engine on an instance folder, as the launcher does after its main window is
// prepared, with the real patch library from that folder. Prints what the windows would show, one line
// per entry of the tests' recording view ("enter:enable", "version:1.2", "activity:other-launcher", ...).
// Usage: update_driver INSTANCE_DIR [--repair]
// --repair checks and mends the game files after the version check and any due update, as the
// launcher's option of that name does.
// For the crash tests: TARN_KILL_AT_FILE_OPERATION=N sends the process SIGKILL at its N-th change to a
// file (the file layer's fault seam); TARN_COUNT_FILE_OPERATIONS=1 prints how many changes a run made;
// TARN_SLOW_FILE_OPERATIONS_MS=N makes every change wait N ms first, so that a second driver can be
// started against an installation under way.
#include <curl/curl.h>
#include <wx/init.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "launcher/core/config.h"
#include "launcher/core/run_log.h"
#include "launcher/update/update_engine.h"
#include "platform/platform.h"
#include "tests/support/recording_view.h"

int main(int argc, char** argv) {
  const bool repair = argc == 3 && std::string(argv[2]) == "--repair";
  if (argc != 2 && !repair) {
    std::fprintf(stderr, "usage: update_driver INSTANCE_DIR [--repair]\n");
    return 2;
  }
  if (const char* at = std::getenv("TARN_KILL_AT_FILE_OPERATION"))
    platform::SetFileFaultForTesting(platform::FileFault::kKill, std::strtoull(at, nullptr, 10));
  if (const char* ms = std::getenv("TARN_SLOW_FILE_OPERATIONS_MS"))
    platform::SetFileOperationDelayForTesting(static_cast<unsigned>(std::strtoul(ms, nullptr, 10)));
  std::string dir = argv[1];
  if (dir.back() != '/') dir += '/';
  platform::SetExecutableDirForTesting(dir);

  wxInitializer wx;
  curl_global_init(CURL_GLOBAL_ALL);
  const wxString instance = wxString::FromUTF8(dir);
  launcher::RunLogTarget* log = launcher::OpenRunLog(instance);
  launcher::LauncherAddresses addresses;
  launcher::LoadConfiguration(instance, addresses, log != nullptr);

  testing_support::RecordingView view;
  view.onEntry = [](const std::string& entry) {
    std::printf("%s\n", entry.c_str());
    std::fflush(stdout);
  };
  {
    launcher::UpdateEngine engine;
    engine.instanceDir = dir;
    engine.logEnabled = log != nullptr;
    engine.updateVersionUrl1 = addresses.updateVersionUrl1;
    engine.updateVersionUrl2 = addresses.updateVersionUrl2;
    engine.view = &view;
    engine.installer.instanceDir = dir;
    engine.installer.logEnabled = log != nullptr;
    engine.phaseLimitMs = 60000;
    engine.updateGo = true;
    engine.repairRequested = repair;
    engine.RunThread();
  }
  launcher::CloseRunLog(log);
  curl_global_cleanup();
  if (std::getenv("TARN_COUNT_FILE_OPERATIONS"))
    std::printf("file operations %llu\n",
                static_cast<unsigned long long>(platform::FileOperationsForTesting()));
  return 0;
}
