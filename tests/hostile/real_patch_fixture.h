// The update engine with the patch library's real patch object on a game folder at version 1.0, as
// every suite here sets it up before putting a misbehaving server or disk under an update: the
// library's folder is the game folder, run.log is open, message boxes are recorded, and attempts that
// fail follow each other at once. A suite points engine.updateVersionUrl1 at its own server.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../engine/engine_fixture.h"
#include "common/download/backoff.h"
#include "support/recording_view.h"
#include "tidemend/library_path.h"
#include "tidemend/live_patch_imp.h"

class RealPatchEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetBackoffForTesting(1, 1);
    instance = PrepareInstance(dir);
    tidemend::SetLibraryPath(dir / "Tidemend.so");
    platform::SetMessageBoxHandler([this](const platform::MessageBoxRequest& box) {
      std::lock_guard<std::mutex> lock(boxesMutex_);
      boxes_.push_back(box.caption + ": " + box.text);
      return platform::kAnswerOk;
    });
    log = launcher::OpenRunLog(instance);

    engine.instanceDir = dir.path();
    engine.logEnabled = true;
    engine.view = &view;
    engine.retryPauseMs = 1;
    engine.installer.instanceDir = dir.path();
    engine.loadLibrary = [this](launcher::PatchLibraryClient& client) {
      client.patch = &patch;
      return true;
    };
  }

  void TearDown() override {
    platform::SetFileFaultForTesting(platform::FileFault::kNone);
    if (auto* client = engine.patchClient.load()) client->patch = nullptr;
    launcher::CloseRunLog(log);
    platform::SetMessageBoxHandler(nullptr);
    tidemend::SetLibraryPath("");
    launcher::ResetStopForTesting();
    ResetBackoffForTesting();
  }

  // Runs the update thread to its end, giving it waitMs; should it still run then, the launcher is
  // closed under it so that the test ends either way. False when it had to be closed.
  bool RunThread(std::uint32_t waitMs) {
    engine.prepareTick = platform::TickCount();
    engine.updateGo = true;
    std::mutex doneMutex;
    std::condition_variable doneSignal;
    bool done = false;
    std::thread worker([&] {
      // As the launcher's worker threads do, so that their lines reach run.log at once.
      wxLog::SetThreadActiveTarget(launcher::CurrentRunLog());
      engine.RunThread();
      wxLog::SetThreadActiveTarget(nullptr);
      std::lock_guard<std::mutex> lock(doneMutex);
      done = true;
      doneSignal.notify_all();
    });
    bool inTime;
    {
      std::unique_lock<std::mutex> lock(doneMutex);
      inTime = doneSignal.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return done; });
    }
    if (!inTime) launcher::RequestStop();
    worker.join();
    return inTime;
  }

  // "caption: text" of every message box so far.
  std::vector<std::string> Boxes() {
    std::lock_guard<std::mutex> lock(boxesMutex_);
    return boxes_;
  }

  testing_support::TempDir dir;
  wxString instance;
  testing_support::RecordingView view;
  CLivePatchImp patch;
  launcher::UpdateEngine engine;
  launcher::RunLogTarget* log = nullptr;

 private:
  std::mutex boxesMutex_;
  std::vector<std::string> boxes_;
};
