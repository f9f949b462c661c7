#include "launcher/core/run_log.h"

#include <wx/thread.h>
#include <wx/translation.h>

#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "launcher/core/text.h"

namespace launcher {
namespace {
std::atomic<RunLogTarget*> g_current{nullptr};

// Closed targets stay alive (a detached worker may still hold one) and reachable until the process ends.
void KeepClosed(RunLogTarget* target) {
  static std::mutex mutex;
  static auto* closed = new std::vector<RunLogTarget*>();
  std::lock_guard<std::mutex> lock(mutex);
  closed->push_back(target);
}
}  // namespace

RunLogTarget::RunLogTarget(std::unique_ptr<platform::LogFile> file) : file_(std::move(file)) {}

void RunLogTarget::Detach() {
  std::lock_guard<std::mutex> lock(mutex_);
  detached_ = true;
}

void RunLogTarget::DoLogText(const wxString& msg) {
  const wxScopedCharBuffer text = msg.utf8_str();
  std::string line(text.data(), text.length());
  line += "\r\n";
  std::lock_guard<std::mutex> lock(mutex_);
  if (detached_ || !file_) return;
  file_->Append(line);
}

RunLogTarget* OpenRunLog(const wxString& instanceDir) {
  auto file = std::make_unique<platform::LogFile>();
  if (!file->Create(Utf8(instanceDir + "run.log"))) return nullptr;
  // wx creates the lock of its per-thread log state when the first thread needs that state, which the
  // first worker to log would otherwise do; an untranslated text is kept in that state, so asking for one
  // here creates the lock on this thread, before any worker starts.
  wxTranslations::GetUntranslatedString(wxString());
  auto* target = new RunLogTarget(std::move(file));
  delete wxLog::SetActiveTarget(target);
  // A secondary thread that opens the log (tests do) takes it as its own target too.
  if (!wxThread::IsMain()) wxLog::SetThreadActiveTarget(target);
  wxLog::SetTimestamp("%Y-%m-%d %H:%M:%S");
  wxLog::SetLogLevel(6);
  wxLog::EnableLogging(true);
  g_current = target;
  return target;
}

void CloseRunLog(RunLogTarget* target) {
  if (!target) return;
  if (wxLog::GetActiveTarget() == target) wxLog::SetActiveTarget(nullptr);
  if (!wxThread::IsMain()) wxLog::SetThreadActiveTarget(nullptr);
  target->Detach();
  RunLogTarget* expected = target;
  g_current.compare_exchange_strong(expected, nullptr);
  KeepClosed(target);
}

RunLogTarget* CurrentRunLog() {
  return g_current;
}

}  // namespace launcher
