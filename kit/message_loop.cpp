// The UI thread's queue: posted closures and window messages, the quit message, and the loops that
// drain it. The backend lives here too, because posting from a worker has to wake it.
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "kit/core.h"

namespace kit {

namespace {

struct Item {
  std::function<void()> task;
  WindowId window = 0;
  Msg msg = 0;
  WParam wParam = 0;
  LParam lParam = 0;
};

struct Loop {
  std::mutex mutex;  // guards everything below but modal, which the UI thread alone touches
  std::deque<Item> queue;
  bool accepting = true;
  bool quit = false;
  int quitCode = 0;
  int depth = 0;
  std::thread::id uiThread = std::this_thread::get_id();
  std::unique_ptr<Backend> backend;
  std::vector<std::shared_ptr<detail::ModalFrame>> modal;
};

// Never destroyed: a detached worker may still post while the process exits.
Loop& TheLoop() {
  static Loop* loop = new Loop;
  return *loop;
}

bool Enqueue(Item item) {
  Loop& loop = TheLoop();
  std::lock_guard<std::mutex> lock(loop.mutex);
  if (!loop.accepting) return false;
  loop.queue.push_back(std::move(item));
  if (loop.backend) loop.backend->Wake();
  return true;
}

// Takes the queue out under the lock; the closures are destroyed outside it, since a closure's
// destructor may post.
std::deque<Item> TakeQueue(Loop& loop) {
  std::deque<Item> taken;
  taken.swap(loop.queue);
  return taken;
}

}  // namespace

void UseBackend(std::unique_ptr<Backend> backend) {
  Loop& loop = TheLoop();
  platform::SetDisplayProvider(&backend->Display());
  // Boxes show (and the headless backend records) what the player reads, in the player's language.
  platform::SetMessageBoxHandler([](const platform::MessageBoxRequest& request) {
    platform::MessageBoxRequest shown = request;
    shown.caption = Translate(request.caption);
    shown.text = Translate(request.text);
    return CurrentBackend().ShowMessageBox(shown);
  });
  std::unique_ptr<Backend> previous;
  std::deque<Item> dropped;
  {
    std::lock_guard<std::mutex> lock(loop.mutex);
    previous = std::move(loop.backend);
    loop.backend = std::move(backend);
    dropped = TakeQueue(loop);
    loop.accepting = true;
    loop.quit = false;
    loop.quitCode = 0;
    loop.uiThread = std::this_thread::get_id();
  }
}

Backend& CurrentBackend() {
  Loop& loop = TheLoop();
  {
    std::lock_guard<std::mutex> lock(loop.mutex);
    if (loop.backend) return *loop.backend;
  }
  UseHeadless();  // nobody chose a backend: tests and tools get the virtual screen
  std::lock_guard<std::mutex> lock(loop.mutex);
  return *loop.backend;
}

bool Post(std::function<void()> task) {
  if (!task) return false;
  Item item;
  item.task = std::move(task);
  return Enqueue(std::move(item));
}

void DropPendingPosts() {
  Loop& loop = TheLoop();
  std::deque<Item> dropped;
  std::lock_guard<std::mutex> lock(loop.mutex);
  loop.accepting = false;
  dropped = TakeQueue(loop);
}

bool IsUiThread() {
  Loop& loop = TheLoop();
  std::lock_guard<std::mutex> lock(loop.mutex);
  return loop.uiThread == std::this_thread::get_id();
}

void PostQuitMessage(int code) {
  Loop& loop = TheLoop();
  std::lock_guard<std::mutex> lock(loop.mutex);
  loop.quit = true;
  loop.quitCode = code;
  if (loop.backend) loop.backend->Wake();
}

bool QuitPending() {
  Loop& loop = TheLoop();
  std::lock_guard<std::mutex> lock(loop.mutex);
  return loop.quit;
}

bool DispatchOne() {
  Loop& loop = TheLoop();
  Item item;
  bool have = false;
  {
    std::lock_guard<std::mutex> lock(loop.mutex);
    if (loop.quit) return false;
    if (!loop.queue.empty()) {
      item = std::move(loop.queue.front());
      loop.queue.pop_front();
      have = true;
    }
  }
  if (have) {
    if (item.task) {
      item.task();
    } else if (Window* window = LookupWindow(item.window)) {
      window->Dispatch(item.msg, item.wParam, item.lParam);
    }
    return true;
  }
  // Paint comes when nothing else is queued, bottom window first, as in Windows.
  std::vector<Window*> windows = ZOrder();
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
    Window* window = *it;
    if (window->NeedsPaint() && window->IsVisible() && !window->IsMinimized()) {
      window->DeliverPaint();
      return true;
    }
  }
  return false;
}

int MessageLoop() {
  Loop& loop = TheLoop();
  ++loop.depth;
  detail::RunLoopUntil([] { return false; });
  --loop.depth;
  std::deque<Item> dropped;
  std::lock_guard<std::mutex> lock(loop.mutex);
  int code = loop.quitCode;
  loop.quit = false;
  loop.quitCode = 0;
  if (loop.depth == 0) {
    // The program is ending: what workers post from now on has no window left to go to.
    loop.accepting = false;
    dropped = TakeQueue(loop);
  }
  return code;
}

namespace detail {

bool EnqueueMessage(WindowId window, Msg msg, WParam wParam, LParam lParam) {
  Item item;
  item.window = window;
  item.msg = msg;
  item.wParam = wParam;
  item.lParam = lParam;
  return Enqueue(std::move(item));
}

void RunLoopUntil(const std::function<bool()>& done) {
  while (!done() && !QuitPending()) {
    if (!DispatchOne() && !done()) CurrentBackend().WaitForWork(true);
  }
}

std::shared_ptr<ModalFrame> PushModal(WindowId window) {
  auto frame = std::make_shared<ModalFrame>();
  frame->window = window;
  TheLoop().modal.push_back(frame);
  return frame;
}

void PopModal(const std::shared_ptr<ModalFrame>& frame) {
  auto& modal = TheLoop().modal;
  modal.erase(std::remove(modal.begin(), modal.end(), frame), modal.end());
}

WindowId InnermostModal() {
  const auto& modal = TheLoop().modal;
  for (auto it = modal.rbegin(); it != modal.rend(); ++it) {
    if (!(*it)->done && LookupWindow((*it)->window)) return (*it)->window;
  }
  return 0;
}

void EndModal(WindowId window, int result) {
  for (const auto& frame : TheLoop().modal) {
    if (frame->window == window && !frame->done) {
      frame->done = true;
      frame->result = result;
    }
  }
}

}  // namespace detail
}  // namespace kit
