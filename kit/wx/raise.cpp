#include "kit/wx/raise.h"

#include <wx/toplevel.h>

#include "platform/platform.h"

#if defined(__WXGTK__)
#endif

namespace kit::wxb {

#if defined(__WXGTK__)

namespace {

// GTK is loaded with wx; its two functions are looked up at run time rather than linked, so the kit
// needs no GTK development files. Both take opaque pointers.
using GetWindowFn = void* (*)(void* widget);
using RaiseFn = void (*)(void* gdkWindow);

using WidgetFn = void (*)(void* widget);

struct GdkRaise {
  GetWindowFn getWindow = reinterpret_cast<GetWindowFn>(platform::LoadedSymbol("gtk_widget_get_window"));
  RaiseFn raise = reinterpret_cast<RaiseFn>(platform::LoadedSymbol("gdk_window_raise"));
  WidgetFn hide = reinterpret_cast<WidgetFn>(platform::LoadedSymbol("gtk_widget_hide"));
};

const GdkRaise& Gdk() {
  static const GdkRaise gdk;
  return gdk;
}

}  // namespace

void RaiseWithoutFocus(wxTopLevelWindow& window) {
  const GdkRaise& gdk = Gdk();
  void* gdkWindow = gdk.getWindow && window.GetHandle() ? gdk.getWindow(window.GetHandle()) : nullptr;
  if (gdkWindow && gdk.raise) {
    gdk.raise(gdkWindow);
  } else {
    window.Raise();
  }
}

void HideNative(wxTopLevelWindow& window) {
  window.Hide();
  const GdkRaise& gdk = Gdk();
  if (gdk.hide && window.GetHandle()) gdk.hide(window.GetHandle());
}

#else

void RaiseWithoutFocus(wxTopLevelWindow& window) {
  window.Raise();
}

void HideNative(wxTopLevelWindow& window) {
  window.Hide();
}

#endif

}  // namespace kit::wxb
