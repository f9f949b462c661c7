#include "kit/wx/message_box.h"

#include <wx/event.h>
#include <wx/eventfilter.h>
#include <wx/toplevel.h>

#include <condition_variable>
#include <memory>
#include <mutex>

#include "kit/backend.h"
#include "kit/wx/kit_frame.h"
#include "kit/wx/native_window.h"

namespace kit::wxb {

namespace {

int CancelAnswer(const platform::MessageBoxRequest& request) {
  return request.buttons == platform::MessageButtons::YesNo ? platform::kAnswerNo : platform::kAnswerOk;
}

struct PendingAnswer {
  std::mutex mutex;
  std::condition_variable ready;
  bool done = false;
  int answer = 0;

  void Give(int value) {
    std::lock_guard<std::mutex> lock(mutex);
    if (done) return;
    answer = value;
    done = true;
    ready.notify_all();
  }
};

// Travels inside the posted closure: a closure that is dropped unrun (the launcher tears down) still
// answers, so the worker waiting for it goes on.
class Reply {
 public:
  Reply(std::shared_ptr<PendingAnswer> pending, int fallback)
      : pending_(std::move(pending)), fallback_(fallback) {}
  ~Reply() { pending_->Give(fallback_); }
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  void Give(int answer) { pending_->Give(answer); }

 private:
  std::shared_ptr<PendingAnswer> pending_;
  int fallback_;
};

// The frames take no keys of their own but Alt+F4; a box answers Return and Escape, which reach it here
// before the frame sees them.
class BoxKeys : public wxEventFilter {
 public:
  int FilterEvent(wxEvent& event) override {
    if (event.GetEventType() != wxEVT_CHAR_HOOK) return Event_Skip;
    auto& key = static_cast<wxKeyEvent&>(event);
    if (key.GetModifiers() != wxMOD_NONE) return Event_Skip;
    WParam virtualKey = 0;
    switch (key.GetKeyCode()) {
      case WXK_RETURN:
      case WXK_NUMPAD_ENTER:
        virtualKey = VK_RETURN;
        break;
      case WXK_ESCAPE:
        virtualKey = VK_ESCAPE;
        break;
      default:
        return Event_Skip;
    }
    auto* source = wxDynamicCast(event.GetEventObject(), wxWindow);
    wxWindow* top = source ? wxGetTopLevelParent(source) : nullptr;
    if (!top) return Event_Skip;
    for (WxNativeWindow* native : NativeWindows()) {
      if (native->GetFrame() != top) continue;
      Window* window = native->GetWindow();
      if (!window || window->GetWindowClassName() != kMessageBoxClass) return Event_Skip;
      window->SendMessage(WM_KEYDOWN, virtualKey, 0);
      return Event_Processed;
    }
    return Event_Skip;
  }
};

}  // namespace

void WatchMessageBoxKeys() {
  static bool watching = false;
  if (watching) return;
  watching = true;
  wxEvtHandler::AddFilter(new BoxKeys);  // for the process's life
}

int ShowMessageBox(const platform::MessageBoxRequest& request) {
  if (IsUiThread()) return RunMessageBox(request);
  auto pending = std::make_shared<PendingAnswer>();
  {
    auto reply = std::make_shared<Reply>(pending, CancelAnswer(request));
    if (!Post([reply, request] { reply->Give(RunMessageBox(request)); })) return CancelAnswer(request);
  }
  std::unique_lock<std::mutex> lock(pending->mutex);
  pending->ready.wait(lock, [&] { return pending->done; });
  return pending->answer;
}

}  // namespace kit::wxb
