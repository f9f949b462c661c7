// The library's only export. The window is built on the launcher's own window kit (the launcher exports
// it), so the window's loop is the launcher's loop and the launcher's windows stay alive meanwhile.
#include "kit/kit.h"
#include "register/ui_register.h"

extern "C" __attribute__((visibility("default"))) void CreateRegisterWindow(int variant) {
  try {
    // The launcher's folder, not the working folder: the game may have been started from another one,
    // and the launcher reads tarn.ini and bt.dat only from its own.
    registration::UIRegisterWin::Run(variant, kit::GetInstancePath());
  } catch (...) {
    // Nothing to report to: the launcher's press simply ends.
  }
}
