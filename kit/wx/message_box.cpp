#include "kit/wx/message_box.h"

#include <wx/app.h>
#include <wx/msgdlg.h>
#include <wx/thread.h>

#include <condition_variable>
#include <memory>
#include <mutex>

#include "kit/backend.h"
#include "kit/wx/kit_frame.h"
#include "kit/wx/native_window.h"

namespace kit::wxb {

namespace {

int DefaultAnswer(const platform::MessageBoxRequest& request) {
  return request.buttons == platform::MessageButtons::YesNo ? platform::kAnswerNo : platform::kAnswerOk;
}

// The owner is a kit window, but one that a worker named may have gone meanwhile.
wxWindow* ParentFor(void* owner) {
  if (!owner) return nullptr;
  for (Window* window : ZOrder()) {
    if (window != owner) continue;
    auto* native = dynamic_cast<WxNativeWindow*>(window->GetNative());
    if (!native || !native->IsShownNatively() || window->IsMinimized()) return nullptr;
    return native->GetFrame();
  }
  return nullptr;
}

int ShowOnUiThread(const platform::MessageBoxRequest& request) {
  const bool yesNo = request.buttons == platform::MessageButtons::YesNo;
  long style = wxCENTRE | (yesNo ? (wxYES_NO | wxYES_DEFAULT) : wxOK);
  wxMessageDialog dialog(ParentFor(request.owner), wxString::FromUTF8(request.text),
                         wxString::FromUTF8(request.caption), style);
  switch (dialog.ShowModal()) {
    case wxID_OK:
      return platform::kAnswerOk;
    case wxID_YES:
      return platform::kAnswerYes;
    case wxID_NO:
      return platform::kAnswerNo;
    default:
      return DefaultAnswer(request);  // closed without a button
  }
}

struct PendingAnswer {
  std::mutex mutex;
  std::condition_variable ready;
  bool done = false;
  int answer = 0;
};

}  // namespace

int ShowMessageBox(const platform::MessageBoxRequest& request) {
  if (wxThread::IsMain()) return ShowOnUiThread(request);
  if (!wxTheApp) return DefaultAnswer(request);
  // The shared state outlives a caller that stops waiting, and the UI thread that stops answering.
  auto pending = std::make_shared<PendingAnswer>();
  wxTheApp->CallAfter([pending, request] {
    int answer = ShowOnUiThread(request);
    std::lock_guard<std::mutex> lock(pending->mutex);
    pending->answer = answer;
    pending->done = true;
    pending->ready.notify_all();
  });
  std::unique_lock<std::mutex> lock(pending->mutex);
  pending->ready.wait(lock, [&] { return pending->done; });
  return pending->answer;
}

}  // namespace kit::wxb
