// The update engine's view for tests and test drivers: it records, in order, what the launcher's
// windows would show, and hands each entry to onEntry as well when one is set (a driver prints them).
// Entries: "enter:enable", "enter:disable", "enter:if-chosen", "check-completed", "version:V", "quit",
// "error:TEXT", "repair:STAGE"; activities and percentages are kept apart, and given to onEntry as
// "activity:NAME".
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "launcher/update/update_engine.h"

namespace testing_support {

class RecordingView : public launcher::UpdateView {
 public:
  // Called on the engine's thread, outside the view's lock.
  std::function<void(const std::string&)> onEntry;

  void SetEnterGame(EnterGameState state) override {
    Add(state == EnterGameState::kEnable    ? "enter:enable"
        : state == EnterGameState::kDisable ? "enter:disable"
                                            : "enter:if-chosen");
  }
  void SetUpdateProgress(float percent) override {
    std::lock_guard<std::mutex> lock(mutex_);
    progress_.push_back(percent);
  }
  void ShowCheckCompleted() override { Add("check-completed"); }
  void ShowVersion(const wxString& version) override { Add("version:" + std::string(version.utf8_str())); }
  void Quit() override { Add("quit"); }
  void ShowActivity(Activity activity) override {
    static const char* const names[] = {"connecting", "retrying", "downloading",   "installing",
                                        "up-to-date", "gave-up",  "other-launcher"};
    const std::string name = names[static_cast<int>(activity)];
    {
      std::lock_guard<std::mutex> lock(mutex_);
      activities_.push_back(name);
    }
    if (onEntry) onEntry("activity:" + name);
  }
  void ShowInstallError(const wxString& text) override { Add("error:" + std::string(text.utf8_str())); }
  // A repair's stages, each once: "repair:checking", ..., "repair:done N" (N repaired), "repair:failed".
  void ShowRepair(const launcher::RepairProgress& progress) override {
    using Stage = launcher::RepairProgress::Stage;
    static const char* const names[] = {"index", "checking", "fetching", "installing", "done", "failed"};
    const int stage = static_cast<int>(progress.stage);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stage == lastRepairStage_) return;
      lastRepairStage_ = stage;
    }
    std::string entry = std::string("repair:") + names[stage];
    if (progress.stage == Stage::kDone) entry += " " + std::to_string(progress.repaired);
    Add(entry);
  }
  void ShowServerAway(unsigned seconds) override {
    std::lock_guard<std::mutex> lock(mutex_);
    awayCountdown_.push_back(seconds);
  }

  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  std::vector<float> Progress() {
    std::lock_guard<std::mutex> lock(mutex_);
    return progress_;
  }
  std::vector<std::string> Activities() {
    std::lock_guard<std::mutex> lock(mutex_);
    return activities_;
  }
  std::vector<unsigned> AwayCountdown() {
    std::lock_guard<std::mutex> lock(mutex_);
    return awayCountdown_;
  }

 private:
  void Add(const std::string& entry) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      events_.push_back(entry);
    }
    if (onEntry) onEntry(entry);
  }

  std::mutex mutex_;
  std::vector<std::string> events_;
  std::vector<float> progress_;
  std::vector<std::string> activities_;
  std::vector<unsigned> awayCountdown_;
  int lastRepairStage_ = -1;
};

}  // namespace testing_support
