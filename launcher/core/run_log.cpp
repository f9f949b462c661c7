#include "launcher/core/run_log.h"

#include <atomic>

namespace launcher {
namespace {
std::atomic<RunLogTarget*> g_current{nullptr};
}

RunLogTarget::RunLogTarget(FILE* file) : wxLogStderr(file), file_(file) {}

void RunLogTarget::Detach() {
  std::lock_guard<std::mutex> lock(mutex_);
  detached_ = true;
}

void RunLogTarget::DoLogText(const wxString& msg) {
  const wxScopedCharBuffer text = msg.utf8_str();
  std::lock_guard<std::mutex> lock(mutex_);
  if (detached_ || !file_) return;
  std::fwrite(text.data(), 1, text.length(), file_);
  std::fwrite("\r\n", 1, 2, file_);
  std::fflush(file_);
}

RunLogTarget* OpenRunLog(const wxString& instanceDir) {
  const wxString path = instanceDir + "run.log";
  FILE* file = std::fopen(path.utf8_str().data(), "w+");
  if (!file) return nullptr;
  auto* target = new RunLogTarget(file);
  delete wxLog::SetActiveTarget(target);
  wxLog::SetThreadActiveTarget(target);
  wxLog::SetTimestamp("%Y-%m-%d %H:%M:%S");
  wxLog::SetLogLevel(6);
  wxLog::EnableLogging(true);
  g_current = target;
  return target;
}

void CloseRunLog(RunLogTarget* target) {
  if (!target) return;
  if (wxLog::GetActiveTarget() == target) wxLog::SetActiveTarget(nullptr);
  wxLog::SetThreadActiveTarget(nullptr);
  target->Detach();
  RunLogTarget* expected = target;
  g_current.compare_exchange_strong(expected, nullptr);
  // The object stays: a detached worker may still hold it as its thread target until the process ends.
}

RunLogTarget* CurrentRunLog() { return g_current; }

}  // namespace launcher
