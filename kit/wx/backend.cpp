// kit::UseWx: the kit on wxWidgets. The kit's own loop drives; wx events are dispatched from
// WaitForWork, one native event at a time, so the kit's queue is never starved by input.
#include "kit/backend.h"

#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/clipbrd.h>
#include <wx/dcmemory.h>
#include <wx/evtloop.h>
#include <wx/font.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "kit/wx/app.h"
#include "kit/wx/display.h"
#include "kit/wx/message_box.h"
#include "kit/wx/native_window.h"
#include "kit/wx/painter.h"

namespace kit {

namespace {

// Native events handled per WaitForWork beyond the first, so that a burst of input cannot keep the
// kit from its own queue.
constexpr int kMaxBatch = 64;

// Set by Wake from any thread. A plain static rather than a backend member: a worker may still wake
// a backend that the kit has just replaced.
std::atomic<bool> woken{false};

class WxBackend : public Backend {
 public:
  std::unique_ptr<NativeWindow> CreateNativeWindow(Window& window, NativeWindow* owner,
                                                   const Rect& rect) override {
    return std::make_unique<wxb::WxNativeWindow>(window, dynamic_cast<wxb::WxNativeWindow*>(owner), rect);
  }

  void WaitForWork(bool wait) override {
    wxEventLoopBase& loop = wxb::EventLoop();
    // Dispatch blocks until the window system, a timer or Wake (through wx's idle wake-up) has
    // something; a wake that came before this call is not waited for.
    if (wait && !woken.exchange(false)) loop.Dispatch();
    for (int i = 0; i < kMaxBatch && loop.Pending(); ++i) loop.Dispatch();
    if (wxTheApp) wxTheApp->ProcessPendingEvents();
    // The kit looks at its queue after this returns, so what woke us is seen either way.
    woken = false;
  }

  void Wake() override {
    woken = true;
    wxWakeUpIdle();
  }

  int ShowMessageBox(const platform::MessageBoxRequest& request) override {
    return wxb::ShowMessageBox(request);
  }
  // With the face and sizes the painter draws texts in.
  Size MeasureText(const std::string& text, int pixelSize, bool bold) override {
    if (!bitmap_.IsOk()) {
      bitmap_.Create(1, 1);
      measure_.SelectObject(bitmap_);
    }
    measure_.SetFont(
        wxFont(wxFontInfo(wxSize(0, pixelSize > 0 ? pixelSize : 12)).FaceName(wxb::kFontFace).Bold(bold)));
    wxCoord width = 0;
    wxCoord height = 0;
    measure_.GetTextExtent(wxString::FromUTF8(text), &width, &height);
    return {width, std::max(height, static_cast<wxCoord>(measure_.GetCharHeight()))};
  }

  bool OpenFolder(const std::string& folder) override { return platform::OpenFolder(folder); }

  bool SetClipboardText(const std::string& text) override {
    wxClipboardLocker locked(wxTheClipboard);
    if (!locked) return false;
    const bool set = wxTheClipboard->SetData(new wxTextDataObject(wxString::FromUTF8(text)));
    // Kept by the desktop's clipboard keeper, where there is one, after the launcher has ended.
    if (set) wxTheClipboard->Flush();
    return set;
  }

  platform::DisplayProvider& Display() override { return display_; }
  Rect WorkArea() override { return wxb::PrimaryWorkArea(); }

 private:
  wxb::WxDisplay display_;
  wxBitmap bitmap_;
  wxMemoryDC measure_;
};

}  // namespace

void UseWx() {
  if (!wxb::StartToolkit()) platform::ExitProcessNow(1);
  wxb::WatchMessageBoxKeys();
  UseBackend(std::make_unique<WxBackend>());
}

}  // namespace kit
