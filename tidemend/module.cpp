// The library's side of being loaded: its own path, the toolkit's application object, the one patch
// object and the only export.
#include <wx/app.h>
#include <wx/init.h>

#include "platform/platform.h"
#include "tidemend/library_path.h"
#include "tidemend/live_patch_imp.h"

// The toolkit wants an application instance; the library never runs an event loop.
class CDownLoadApp : public wxAppConsole {
 public:
  bool OnInit() override { return true; }
  int OnRun() override { return 0; }
  int OnExit() override { return 0; }
};

namespace {

CLivePatchImp* g_patch = nullptr;
bool g_startedToolkit = false;

__attribute__((constructor)) void OnLibraryLoaded() {
  tidemend::SetLibraryPath(platform::ModulePathOf(reinterpret_cast<const void*>(&OnLibraryLoaded)));
  // Inside the launcher the toolkit runs already with the launcher's own application object, which
  // must stay in place.
  if (wxAppConsole::GetInstance()) return;
  wxAppConsole::SetInstance(new CDownLoadApp);
  g_startedToolkit = wxInitialize();
}

__attribute__((destructor)) void OnLibraryUnloading() {
  delete g_patch;
  g_patch = nullptr;
  // The last wxUninitialize also deletes the application object.
  if (g_startedToolkit) wxUninitialize();
  g_startedToolkit = false;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) CLivePatch* GetLivePatch() {
  try {
    if (!g_patch) g_patch = new CLivePatchImp;
    return g_patch;
  } catch (...) {
    return nullptr;
  }
}

extern "C" __attribute__((visibility("default"))) bool GetLiveRelease(const wchar_t* version,
                                                                      LiveRelease* release) {
  try {
    return g_patch && version && release && g_patch->FindRelease(wxString(version), release);
  } catch (...) {
    return false;
  }
}
