// The launcher's windows on the headless kit: a temporary instance folder with the default skin, the
// main window created as the entry routine creates it, and helpers to act as a player.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>

#include "common/download/backoff.h"
#include "kit/backend.h"
#include "kit/headless/headless.h"
#include "kit/kit.h"
#include "launcher/core/config.h"
#include "launcher/core/entry.h"
#include "launcher/core/frame_window.h"
#include "launcher/core/my_thread.h"
#include "launcher/core/shared_state.h"
#include "launcher/serverlist/server_popup.h"
#include "launcher/windows/panels.h"
#include "launcher/windows/update_window.h"
#include "platform/platform.h"
#include "support/temp_dir.h"

class LauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kit::UseHeadless();
    kit::headless::SetDisplayMode({1280, 1024, 32});
    launcher::ResetStopForTesting();
    // A server-list address that fails is asked ten times before the thread settles; without the real
    // pauses.
    SetBackoffForTesting(1, 1);
    launcher::LauncherSettings::Instance().ResetForTesting();
    launcher::VersionInfo::Instance().ResetForTesting();
    launcher::DisplaySettings::Instance().ResetForTesting();
    launcher::TheSelectedServer().Clear();
    platform::SetExecutableDirForTesting(dir.path());
    kit::SetInstancePath(dir.path());
    const std::string packed = std::string(TARN_OUT_DIR) + "/bt.dat";
    if (platform::FileExists(packed)) {
      platform::CopyFile(packed, dir / "bt.dat");
      kit::SetResourcePath(dir.path());
    } else {
      kit::SetResourcePath(std::string(TARN_SOURCE_DIR) + "/skin/default/");
    }
    kit::SetResourceZip("bt.dat");
  }

  void TearDown() override {
    Stop();
    platform::SetExecutableDirForTesting("");
    ResetBackoffForTesting();
  }

  // Creates the main window as the entry routine does and lets its first paint run OnPrepare.
  void Start() {
    engine = std::make_unique<launcher::UpdateEngine>();
    frame = new launcher::LauncherFrameWnd(*engine);
    launcher::g_mainWnd = frame;
    ASSERT_TRUE(
        frame->Create(nullptr, "Tarn游戏", kit::WS_OVERLAPPEDWINDOW | kit::WS_VISIBLE, 0, 0, 0, 800, 572));
    frame->CenterWindow();
    kit::headless::PumpMessages();
  }
  // Lets the server-list thread finish and runs what it posted.
  void SettleWorkers() {
    ASSERT_TRUE(launcher::WaitForWorkers(20000));
    kit::headless::PumpMessages();
  }
  void Stop() {
    if (!frame) return;
    launcher::StopWorkers();
    launcher::WaitForWorkers(20000);
    frame->ReleaseChildren();
    if (frame->runLog) launcher::CloseRunLog(frame->runLog);
    launcher::g_mainWnd = nullptr;
    delete frame;
    frame = nullptr;
    engine.reset();
  }

  void Write(const std::string& name, const std::string& text) {
    testing_support::WriteFile(dir / name, text);
  }
  std::string Profile(const std::string& file, const std::string& section, const std::string& key) {
    return platform::GetProfileString(dir / file, section, key, "<missing>");
  }
  std::string RunLog() { return testing_support::ReadFile(dir / "run.log"); }

  launcher::UIUpdateWnd& Update() { return *frame->updateWnd; }
  launcher::UIServerListWnd& Popup() { return *frame->serverListWnd; }
  bool EnterGameEnabled() { return frame->enterGameBtn && frame->enterGameBtn->IsEnabled(); }

  testing_support::TempDir dir;
  std::unique_ptr<launcher::UpdateEngine> engine;  // the entry routine's, as in the launcher
  launcher::LauncherFrameWnd* frame = nullptr;
};
