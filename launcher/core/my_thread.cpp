#include "launcher/core/my_thread.h"

#include <wx/log.h>

#include <atomic>
#include <exception>

#include "launcher/core/run_log.h"
#include "platform/crash.h"
#include "platform/platform.h"

namespace launcher {
namespace {
std::atomic<int> g_running{0};

// Called inside the catch block, so that the crash handler still sees the exception and names it.
[[noreturn]] void EndByException(const char* what) {
  if (CurrentRunLog()) {
    if (what) {
      TARN_LOG_ERROR(" the thread ended with an exception: %s", what);
    } else {
      TARN_LOG_ERROR(" the thread ended with an exception");
    }
  }
  std::terminate();
}
}  // namespace

// A worker counts until its object is gone: wx deletes a detached thread's object after Entry and OnExit,
// and only then may the toolkit be torn down around it.
MyThread::MyThread(ThreadCallback callback, const char* name)
    : wxThread(wxTHREAD_DETACHED), callback_(callback), userData_(g_mainWnd.load()), name_(name) {
  ++g_running;
}

MyThread::~MyThread() {
  --g_running;
}

wxThread::ExitCode MyThread::Entry() {
  // A stack overflow in this thread must still reach the crash handler.
  platform::PrepareCrashStack();
  if (name_) platform::NameThisThread(name_);
  // wx buffers log records of secondary threads until the main thread's idle time; run.log must get
  // each line at once, so this thread writes to the run log directly.
  if (RunLogTarget* log = CurrentRunLog()) wxLog::SetThreadActiveTarget(log);
  try {
    callback_(userData_);
  } catch (const std::exception& e) {
    // The worker's own failures are results and log lines; an exception that gets here is a fault, and
    // swallowing it could leave the launcher waiting for this thread forever.
    EndByException(e.what());
  } catch (...) {
    EndByException(nullptr);
  }
  wxLog::SetThreadActiveTarget(nullptr);
  return reinterpret_cast<ExitCode>(userData_);
}

bool StartWorker(ThreadCallback callback, const char* createFailure, const char* runFailure,
                 const char* name) {
  auto* thread = new MyThread(callback, name);
  if (thread->Create() != wxTHREAD_NO_ERROR) {
    wxLogError("%s", createFailure);
    delete thread;
    return false;
  }
  if (thread->Run() != wxTHREAD_NO_ERROR) {
    wxLogError("%s", runFailure);
    delete thread;
    return false;
  }
  return true;
}

bool WaitForWorkers(unsigned timeoutMs) {
  for (unsigned waited = 0; g_running > 0 && waited < timeoutMs; waited += 10) platform::SleepMs(10);
  return g_running == 0;
}

}  // namespace launcher
