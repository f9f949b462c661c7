// A detached worker thread that runs one function: a task that carries what it needs, or a callback
// given the main-window pointer.
#pragma once

#include <wx/thread.h>

#include <functional>

#include "launcher/core/shared_state.h"

namespace launcher {

using ThreadCallback = void (*)(LauncherFrameWnd*);
using WorkerTask = std::function<void()>;

class MyThread : public wxThread {
 public:
  // Captures the current main-window pointer. name: the thread's name in crash reports, or null.
  explicit MyThread(ThreadCallback callback, const char* name = nullptr);
  explicit MyThread(WorkerTask task, const char* name = nullptr);
  ~MyThread() override;

 protected:
  void OnExit() override {}
  ExitCode Entry() override;

 private:
  ThreadCallback callback_ = nullptr;
  WorkerTask task_;
  LauncherFrameWnd* userData_ = nullptr;
  const char* name_;
  bool entered_ = false;  // Entry has begun: the count drops when the thread itself ends
};

// Creates and runs a MyThread; on failure logs the matching text as an error (bare, without a position)
// and deletes the thread object. True when the thread runs.
bool StartWorker(ThreadCallback callback, const char* createFailure, const char* runFailure,
                 const char* name = nullptr);
bool StartWorker(WorkerTask task, const char* createFailure, const char* runFailure,
                 const char* name = nullptr);

// Waits until every started worker's thread has ended (wx included), at most timeoutMs. True when none
// runs any more; after that, tearing the toolkit down cannot meet a worker.
bool WaitForWorkers(unsigned timeoutMs);

}  // namespace launcher
