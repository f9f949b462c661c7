#include "kit/wx/app.h"

#include <wx/app.h>
#include <wx/apptrait.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/log.h>

#include <cstdio>

namespace kit::wxb {

namespace {

// Our own diagnostics must never become dialogs: a program driven by the kit shows only the dialogs
// its behaviour asks for.
class KitTraits : public wxGUIAppTraits {
 public:
  wxLog* CreateLogTarget() override { return new wxLogStderr; }
};

class KitApp : public wxApp {
 public:
  bool OnInit() override {
    // The kit decides when the program ends, not the last frame closing.
    SetExitOnFrameDelete(false);
    return true;  // no command line of its own: the program's arguments are not wx's
  }
  wxAppTraits* CreateTraits() override { return new KitTraits; }
  void OnAssertFailure(const wxChar* file, int line, const wxChar* func, const wxChar* cond,
                       const wxChar* msg) override {
    std::fprintf(stderr, "wx assertion failed: %s(%d) %s: %s %s\n", wxString(file).utf8_str().data(), line,
                 wxString(func).utf8_str().data(), wxString(cond).utf8_str().data(),
                 wxString(msg).utf8_str().data());
  }
};

wxEventLoopBase* activeLoop = nullptr;

}  // namespace

bool StartToolkit() {
  static bool started = false;
  if (!started) {
    if (!wxApp::GetInstance()) {
      wxApp::SetInstance(new KitApp);
      static int argc = 1;
      static char name[] = "kit";
      static char* argv[] = {name, nullptr};
      // Through wxInitialize, so that its count covers this start: a later wxInitialize and
      // wxUninitialize pair elsewhere in the process (the launcher's window, a loaded module) then
      // neither starts the toolkit a second time nor tears it down under the kit's windows.
      if (!wxInitialize(argc, argv)) {
        std::fprintf(stderr, "kit: the windowing system cannot be started (is DISPLAY set?)\n");
        return false;
      }
      if (!wxTheApp->CallOnInit()) {
        std::fprintf(stderr, "kit: the wx application did not initialise\n");
        return false;
      }
    } else if (!dynamic_cast<wxApp*>(wxApp::GetInstance())) {
      // A console application object cannot show windows; the program initialised wx without its GUI.
      std::fprintf(stderr, "kit: the program's wx application is not a GUI application\n");
      return false;
    }
    started = true;
  }
  // Outside the application's own main loop nobody has activated one: the kit's loop drives this one
  // through Dispatch, never through Run.
  activeLoop = wxEventLoopBase::GetActive();
  if (!activeLoop) {
    static wxEventLoopBase* ownLoop = new wxEventLoop;
    wxEventLoopBase::SetActive(ownLoop);
    activeLoop = ownLoop;
  }
  return true;
}

wxEventLoopBase& EventLoop() {
  // A nested wx loop (a modal dialog) may be the active one meanwhile; it dispatches just as well.
  if (!wxEventLoopBase::GetActive()) wxEventLoopBase::SetActive(activeLoop);
  return *wxEventLoopBase::GetActive();
}

}  // namespace kit::wxb
