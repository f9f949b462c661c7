// The headless backend: native windows are records, the display and message boxes are whatever the
// test says, and time moves only when the test moves it.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "kit/backend.h"
#include "kit/headless/headless.h"

namespace kit {

namespace {

// A pending timer of one window. due is an absolute time on the virtual clock, and interval is at
// least 1, so each firing moves due forward and AdvanceTime's loop ends.
struct Timer {
  WindowId window = 0;
  unsigned id = 0;
  unsigned interval = 1;
  unsigned long long due = 0;
  unsigned long long order = 0;  // keeps timers that fall due together in the order they were set
};

// Everything the backend records or was told by the test, in one process-wide instance, so the
// functions in the headless namespace and the backend's methods see the same values.
struct State {
  // Touched from any thread: the display, message boxes and the wake-up.
  std::mutex mutex;
  std::condition_variable wakeUp;
  bool woken = false;
  platform::DisplayMode mode;
  // How many of the next Change calls to refuse; each refused call uses one up.
  int refusals = 0;
  // Counts every Change call, refused or not, while changes lists only the modes that were
  // accepted.
  int requests = 0;
  std::vector<platform::DisplayMode> changes;
  std::optional<Rect> workArea;
  // Answers for the next message boxes, used front first; once empty, ShowMessageBox falls back to
  // a default.
  std::deque<int> answers;
  std::vector<platform::MessageBoxRequest> boxes;
  std::vector<std::string> folders;
  std::vector<std::string> clipboard;

  // The UI thread's own.
  std::deque<std::function<void()>> idle;
  // How long WaitForWork blocks for a wake-up before it marks the loop stalled and posts a quit.
  unsigned idleTimeoutMs = 20000;
  bool stalled = false;
  // The virtual clock in milliseconds; only AdvanceTime moves it.
  unsigned long long now = 0;
  // A stamp that only grows, given to timers as they are set or fire; it breaks ties in
  // AdvanceTime.
  unsigned long long timerOrder = 0;
  std::vector<Timer> timers;
  std::vector<headless::Navigation> navigations;
  headless::ScriptHandler script;
};

// Never destroyed, like the kit's queue: workers may show message boxes while the process exits.
State& TheState() {
  static State* state = new State;
  return *state;
}

// Removes the window's timer with the given id, or all of its timers when id is nullopt.
void RemoveTimers(WindowId window, std::optional<unsigned> id) {
  auto& timers = TheState().timers;
  timers.erase(std::remove_if(timers.begin(), timers.end(),
                              [&](const Timer& t) { return t.window == window && (!id || t.id == *id); }),
               timers.end());
}

class HeadlessWindow : public NativeWindow {
 public:
  explicit HeadlessWindow(WindowId id) : id_(id) {}
  // A destroyed window leaves no timers behind to be delivered to its id.
  ~HeadlessWindow() override { RemoveTimers(id_, std::nullopt); }

  // The core keeps rectangles, visibility and the z-order; a virtual screen needs nothing more.
  void SetRect(const Rect&) override {}
  void SetVisible(bool) override {}
  void SetMinimized(bool) override {}
  void SetEnabled(bool) override {}
  void Raise() override {}
  void Activate() override {}
  void SetRegion(Size) override {}
  void Invalidate(const Rect&) override {}
  void SetCursor(Cursor) override {}

  // Records the request with an empty page text; ShowPage records the host's current url together
  // with the html.
  void Navigate(BrowserHost& host, const std::string& url) override {
    TheState().navigations.push_back({id_, host.GetName(), url, ""});
  }
  void BrowserPlaced(BrowserHost&) override {}
  void ShowPage(BrowserHost& host, const std::string& html) override {
    TheState().navigations.push_back({id_, host.GetName(), host.GetUrl(), html});
  }
  // Without a handler set by the test, every script yields no result.
  std::optional<std::string> RunScript(BrowserHost& host, const std::string& script) override {
    const auto& handler = TheState().script;
    return handler ? handler(host, script) : std::nullopt;
  }

  bool SetTimer(unsigned id, unsigned intervalMs) override {
    State& state = TheState();
    // Setting an id that is already running replaces it, so the new interval starts from now: at
    // now 100, SetTimer(5, 0) gives interval 1 and a first due time of 101.
    RemoveTimers(id_, id);
    unsigned interval = std::max(1u, intervalMs);
    state.timers.push_back({id_, id, interval, state.now + interval, state.timerOrder++});
    return true;
  }
  void KillTimer(unsigned id) override { RemoveTimers(id_, id); }

 private:
  WindowId id_;
};

class HeadlessDisplay : public platform::DisplayProvider {
 public:
  platform::DisplayMode Current() override {
    std::lock_guard<std::mutex> lock(TheState().mutex);
    return TheState().mode;
  }
  // After RefuseDisplayChanges(2), the first two calls return false and leave the mode as it was,
  // requests reaches 2 and changes stays empty; the third call is accepted and recorded.
  bool Change(const platform::DisplayMode& mode) override {
    State& state = TheState();
    std::lock_guard<std::mutex> lock(state.mutex);
    ++state.requests;
    if (state.refusals > 0) {
      --state.refusals;
      return false;
    }
    state.mode = mode;
    state.changes.push_back(mode);
    return true;
  }
};

class HeadlessBackend : public Backend {
 public:
  std::unique_ptr<NativeWindow> CreateNativeWindow(Window& window, NativeWindow*, const Rect&) override {
    return std::make_unique<HeadlessWindow>(window.GetId());
  }

  // Queued idle actions come first, one per call, and never wait; only when there are none does a
  // waiting call block for Wake.
  void WaitForWork(bool wait) override {
    State& state = TheState();
    if (!state.idle.empty()) {
      std::function<void()> action = std::move(state.idle.front());
      state.idle.pop_front();
      action();
      return;
    }
    if (!wait) return;
    std::unique_lock<std::mutex> lock(state.mutex);
    // The predicate covers spurious wake-ups and a Wake that came before the wait; woken is
    // cleared afterwards, so each Wake ends one wait.
    bool woken = state.wakeUp.wait_for(lock, std::chrono::milliseconds(state.idleTimeoutMs),
                                       [&state] { return state.woken; });
    state.woken = false;
    if (!woken) {
      // With no wake-up within the timeout the loop would block for ever, so it is marked stalled
      // and told to quit with -1; the lock is released first so the quit does not run under it.
      lock.unlock();
      state.stalled = true;
      PostQuitMessage(-1);
    }
  }

  void Wake() override {
    State& state = TheState();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.woken = true;
    state.wakeUp.notify_all();
  }

  // Every request is recorded, answered or not. Queued answers are used in order, and when they
  // run out a yes/no box answers No and any other box Ok.
  int ShowMessageBox(const platform::MessageBoxRequest& request) override {
    State& state = TheState();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.boxes.push_back(request);
    if (!state.answers.empty()) {
      int answer = state.answers.front();
      state.answers.pop_front();
      return answer;
    }
    return request.buttons == platform::MessageButtons::YesNo ? platform::kAnswerNo : platform::kAnswerOk;
  }

  // Wide characters (Chinese) take the font's size, others a little over half of it.
  Size MeasureText(const std::string& text, int pixelSize, bool) override {
    int width = 0;
    // Continuation bytes are skipped, so each encoded character is counted once: at pixel size 20,
    // "ab" measures (220 + 19) / 20 = 11 per letter, 22 wide, and 20 * 4 / 3 = 26 high.
    for (std::size_t i = 0; i < text.size(); ++i) {
      const auto byte = static_cast<unsigned char>(text[i]);
      if ((byte & 0xC0) == 0x80) continue;  // a continuation byte
      width += byte >= 0xE3 ? pixelSize : (pixelSize * 11 + 19) / 20;
    }
    return {width, pixelSize * 4 / 3};
  }

  bool OpenFolder(const std::string& folder) override {
    std::lock_guard<std::mutex> lock(TheState().mutex);
    TheState().folders.push_back(folder);
    return true;
  }

  bool SetClipboardText(const std::string& text) override {
    std::lock_guard<std::mutex> lock(TheState().mutex);
    TheState().clipboard.push_back(text);
    return true;
  }

  platform::DisplayProvider& Display() override { return display_; }

  Rect WorkArea() override {
    {
      std::lock_guard<std::mutex> lock(TheState().mutex);
      if (TheState().workArea) return *TheState().workArea;
    }
    return GetScreenRect();
  }

 private:
  HeadlessDisplay display_;
};

}  // namespace

// Puts the test-visible state back to its defaults and installs a new headless backend. Fields
// shared with other threads are reset under the mutex, and the UI thread's own fields without it.
void UseHeadless() {
  State& state = TheState();
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    state.woken = false;
    state.mode = platform::DisplayMode();
    state.refusals = 0;
    state.requests = 0;
    state.changes.clear();
    state.workArea.reset();
    state.answers.clear();
    state.boxes.clear();
    state.folders.clear();
    state.clipboard.clear();
  }
  state.idle.clear();
  state.idleTimeoutMs = 20000;
  state.stalled = false;
  state.now = 0;
  state.navigations.clear();
  state.script = nullptr;
  UseBackend(std::make_unique<HeadlessBackend>());
}

namespace headless {

// Each step dispatches one queued message if there is one, and runs one idle action only when no
// message is waiting. True means messages and idle actions both ran dry; false means a quit is
// pending or maxSteps ran out with work left.
bool PumpMessages(int maxSteps) {
  State& state = TheState();
  for (int step = 0; step < maxSteps; ++step) {
    if (QuitPending()) return false;
    if (DispatchOne()) continue;
    if (state.idle.empty()) return true;
    std::function<void()> action = std::move(state.idle.front());
    state.idle.pop_front();
    action();
  }
  return false;
}

void RunWhenIdle(std::function<void()> action) {
  // An empty function is dropped rather than queued.
  if (action) TheState().idle.push_back(std::move(action));
}

void SetIdleTimeout(unsigned milliseconds) {
  TheState().idleTimeoutMs = milliseconds;
}

bool Stalled() {
  return TheState().stalled;
}

// Delivers, in time order, every firing due up to now + milliseconds. now is set to each firing's
// time before its delivery and to the end afterwards. With A every 10 and B every 15 from 0,
// AdvanceTime(30) delivers A at 10, B at 15, A at 20, then B before A at 30, since B was
// rescheduled earlier and got the lower stamp.
void AdvanceTime(unsigned milliseconds) {
  State& state = TheState();
  const unsigned long long until = state.now + milliseconds;
  for (;;) {
    // Earliest due first; among equal due times, the lowest order stamp, which is the timer set or
    // fired longest ago.
    auto due = std::min_element(state.timers.begin(), state.timers.end(), [](const Timer& a, const Timer& b) {
      return a.due != b.due ? a.due < b.due : a.order < b.order;
    });
    if (due == state.timers.end() || due->due > until) break;
    state.now = due->due;
    // Rescheduled before delivery, so a handler that calls SetTimer or KillTimer for this id
    // replaces or removes the updated entry.
    due->due += due->interval;
    due->order = state.timerOrder++;
    DeliverTimer(due->window, due->id);
  }
  state.now = until;
}

void SetDisplayMode(const platform::DisplayMode& mode) {
  std::lock_guard<std::mutex> lock(TheState().mutex);
  TheState().mode = mode;
}

void RefuseDisplayChanges(int count) {
  std::lock_guard<std::mutex> lock(TheState().mutex);
  TheState().refusals = count;
}

int DisplayChangeRequests() {
  std::lock_guard<std::mutex> lock(TheState().mutex);
  return TheState().requests;
}

std::vector<platform::DisplayMode> DisplayChanges() {
  std::lock_guard<std::mutex> lock(TheState().mutex);
  return TheState().changes;
}

void SetWorkArea(std::optional<Rect> area) {
  std::lock_guard<std::mutex> lock(TheState().mutex);
  TheState().workArea = area;
}

void AnswerMessageBoxes(const std::vector<int>& answers) {
  std::lock_guard<std::mutex> lock(TheState().mutex);
  TheState().answers.assign(answers.begin(), answers.end());
}

std::vector<platform::MessageBoxRequest> MessageBoxes() {
  std::lock_guard<std::mutex> lock(TheState().mutex);
  return TheState().boxes;
}

void ClearMessageBoxes() {
  std::lock_guard<std::mutex> lock(TheState().mutex);
  TheState().boxes.clear();
}

std::vector<std::string> OpenedFolders() {
  std::lock_guard<std::mutex> lock(TheState().mutex);
  return TheState().folders;
}

std::vector<std::string> ClipboardTexts() {
  std::lock_guard<std::mutex> lock(TheState().mutex);
  return TheState().clipboard;
}

// Navigations and the script handler belong to the UI thread and are read without the mutex.
std::vector<Navigation> Navigations() {
  return TheState().navigations;
}

void SetScriptHandler(ScriptHandler handler) {
  TheState().script = std::move(handler);
}

}  // namespace headless
}  // namespace kit
