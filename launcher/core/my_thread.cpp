#include "launcher/core/my_thread.h"

#include <wx/log.h>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <utility>

#include "launcher/core/run_log.h"
#include "platform/crash.h"

namespace launcher {
namespace {

// The workers that have been constructed and have not ended yet. Never destroyed: a worker may still end
// while the process exits.
struct WorkerCount {
  std::mutex mutex;
  std::condition_variable ended;
  int running = 0;
};
WorkerCount& Workers() {
  static auto* workers = new WorkerCount();
  return *workers;
}

void WorkerBegins() {
  std::lock_guard<std::mutex> lock(Workers().mutex);
  ++Workers().running;
}

void WorkerEnds() {
  WorkerCount& workers = Workers();
  std::lock_guard<std::mutex> lock(workers.mutex);
  --workers.running;
  workers.ended.notify_all();
}

// A worker ends when its thread ends, not when its object goes: wx deletes a detached thread's object
// in the middle of its own clean-up and afterwards still takes its locks and rebuilds the thread's log
// state. Thread-local objects are destroyed when the thread exits, after wx is done with it, so teardown
// that waits for the count never destroys wx's statics under a worker's feet.
struct EndOfWorker {
  bool armed = false;
  ~EndOfWorker() {
    if (armed) WorkerEnds();
  }
};
thread_local EndOfWorker t_endOfWorker;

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

MyThread::MyThread(ThreadCallback callback, const char* name)
    : wxThread(wxTHREAD_DETACHED), callback_(callback), userData_(g_mainWnd.load()), name_(name) {
  WorkerBegins();
}

MyThread::MyThread(WorkerTask task, const char* name)
    : wxThread(wxTHREAD_DETACHED), task_(std::move(task)), name_(name) {
  WorkerBegins();
}

MyThread::~MyThread() {
  // A thread that ran ends with its thread (see EndOfWorker); one that never started ends here.
  if (!entered_) WorkerEnds();
}

wxThread::ExitCode MyThread::Entry() {
  entered_ = true;
  t_endOfWorker.armed = true;
  // A stack overflow in this thread must still reach the crash handler.
  platform::PrepareCrashStack();
  if (name_) platform::NameThisThread(name_);
  // wx buffers log records of secondary threads until the main thread's idle time; run.log must get
  // each line at once, so this thread writes to the run log directly.
  if (RunLogTarget* log = CurrentRunLog()) wxLog::SetThreadActiveTarget(log);
  try {
    if (task_) {
      task_();
    } else {
      callback_(userData_);
    }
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

namespace {

bool Start(MyThread* thread, const char* createFailure, const char* runFailure) {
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

}  // namespace

bool StartWorker(ThreadCallback callback, const char* createFailure, const char* runFailure,
                 const char* name) {
  return Start(new MyThread(callback, name), createFailure, runFailure);
}

bool StartWorker(WorkerTask task, const char* createFailure, const char* runFailure, const char* name) {
  return Start(new MyThread(std::move(task), name), createFailure, runFailure);
}

bool WaitForWorkers(unsigned timeoutMs) {
  WorkerCount& workers = Workers();
  std::unique_lock<std::mutex> lock(workers.mutex);
  return workers.ended.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                [&workers] { return workers.running == 0; });
}

}  // namespace launcher
