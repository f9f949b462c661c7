// An update engine on a temporary instance folder with a scripted patch object and a view that
// records what the windows would show.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "launcher/core/config.h"
#include "launcher/core/run_log.h"
#include "launcher/core/shared_state.h"
#include "launcher/update/update_engine.h"
#include "platform/platform.h"
#include "support/recording_view.h"
#include "support/temp_dir.h"
#include "tidemend/protection_files.h"

using testing_support::RecordingView;

// A patch object whose answers the test decides.
class ScriptedPatch : public CLivePatch {
 public:
  bool CheckSelf() override { return false; }
  bool LoadManifest(const wchar_t* url, const wchar_t*) override {
    ++manifestLoads;
    return wxString(url).Contains("good");
  }
  bool RunPatches(const wxString& version, const wxString&) override {
    seenVersions.push_back(std::string(version.utf8_str()));
    if (onRun) onRun(*this);
    const std::size_t call = runs++;
    return call < results.size() ? results[call] : true;
  }
  wxString GetReachedVersion() override { return reached; }
  wxString GetPatchVersion() override { return patchVersion; }
  wxString GetLauncherPatchVersion() override { return launcherVersion; }
  long GetFileSize() override { return 0; }
  void Release() override { ++releases; }

  void Notify(const wchar_t* path, bool complete, bool launcherPatch = false, bool repair = false) {
    m_pfnNotify(path, path ? 1 : 0, 1, complete, m_pNotifyData, launcherPatch, repair);
  }

  wxString reached, patchVersion = "1.0", launcherVersion = "1.0";
  std::vector<bool> results;
  std::function<void(ScriptedPatch&)> onRun;
  std::vector<std::string> seenVersions;
  int manifestLoads = 0;
  std::size_t runs = 0;
  int releases = 0;
};

// A game folder at version 1.0 with the protection component's files, its version loaded, and no stop
// left over from an earlier test; the folder as the engine names it.
inline wxString PrepareInstance(const testing_support::TempDir& dir) {
  launcher::ResetStopForTesting();
  const wxString instance = wxString::FromUTF8(dir.path());
  testing_support::WriteFile(dir / "version.ini", "[Version]\nVersion=1.0\nLVersion=1.0\n");
  launcher::VersionInfo::Instance().ResetForTesting();
  launcher::VersionInfo::Instance().Load(instance + "version.ini");
  for (const char* f : tidemend::kProtectionFiles) testing_support::WriteFile(dir / f, "guard");
  return instance;
}

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    instance = PrepareInstance(dir);

    engine.instanceDir = dir.path();
    engine.updateVersionUrl1 = "http://127.0.0.1:9/good/version.xml";
    engine.view = &view;
    engine.retryPauseMs = 1;
    engine.installer.instanceDir = dir.path();
    // The scripted addresses lead nowhere; whether a server answers is the test's to say.
    engine.serverAnswers = [this](const wxString&) { return serverThere.load(); };
    engine.loadLibrary = [this](launcher::PatchLibraryClient& client) {
      if (!libraryPresent) return false;
      client.patch = &patch;
      return true;
    };
  }
  void TearDown() override {
    if (log) launcher::CloseRunLog(log);
    if (auto* client = engine.patchClient.load()) client->patch = nullptr;
  }

  void EnableLog() {
    log = launcher::OpenRunLog(instance);
    engine.logEnabled = true;
    engine.installer.logEnabled = true;
  }
  int CountLogLines(const std::string& text) {
    const std::string all = testing_support::ReadFile(dir / "run.log");
    int n = 0;
    for (std::size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
    return n;
  }
  void RunToEnd() {
    engine.updateGo = true;
    engine.RunThread();
  }

  testing_support::TempDir dir;
  wxString instance;
  RecordingView view;
  ScriptedPatch patch;
  launcher::UpdateEngine engine;
  launcher::RunLogTarget* log = nullptr;
  bool libraryPresent = true;
  std::atomic<bool> serverThere{true};
};
