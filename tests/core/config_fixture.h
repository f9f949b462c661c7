/*
 * Fixture for the configuration tests: each test starts from reset settings singletons and an
 * empty temporary folder, with message boxes captured instead of shown.
 */
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "launcher/core/config.h"
#include "platform/platform.h"
#include "support/temp_dir.h"

// An instance folder with fresh configuration records and recorded message boxes.
class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    launcher::LauncherSettings::Instance().ResetForTesting();
    launcher::VersionInfo::Instance().ResetForTesting();
    launcher::DisplaySettings::Instance().ResetForTesting();
    // Every box is recorded and answered Ok, so no test waits on a dialog.
    platform::SetMessageBoxHandler([this](const platform::MessageBoxRequest& r) {
      boxes.push_back(r);
      return static_cast<int>(platform::kAnswerOk);
    });
  }
  // The handler captures this fixture; clearing it keeps later code from calling into a destroyed
  // object.
  void TearDown() override { platform::SetMessageBoxHandler(nullptr); }

  wxString Dir() const { return wxString::FromUTF8(dir.path()); }
  void Write(const std::string& name, const std::string& text) {
    testing_support::WriteFile(dir / name, text);
  }
  std::string Read(const std::string& name) { return testing_support::ReadFile(dir / name); }
  // The default tells an absent key apart from one that is present but empty.
  std::string Profile(const std::string& file, const std::string& section, const std::string& key,
                      const std::string& dflt = "<missing>") {
    return platform::GetProfileString(dir / file, section, key, dflt);
  }

  testing_support::TempDir dir;
  std::vector<platform::MessageBoxRequest> boxes;
};
