#include "kit/wx/display.h"

#include <wx/display.h>
#include <wx/gdicmn.h>
#include <wx/thread.h>

namespace kit::wxb {

namespace {

// X reports the colour depth (24 for true colour) where Windows reports bits per pixel (32 for the
// same pixels); the launcher asks for 32 and must not see a "16-bit" desktop in a true-colour one.
int BitsPerPixel(int depth) {
  return depth == 24 ? 32 : depth;
}
int Depth(int bitsPerPixel) {
  return bitsPerPixel == 32 ? 24 : bitsPerPixel;
}

platform::DisplayMode Ask() {
  wxDisplay display;
  wxVideoMode mode = display.GetCurrentMode();
  platform::DisplayMode result;
  if (mode.GetWidth() > 0 && mode.GetHeight() > 0) {
    result.width = mode.GetWidth();
    result.height = mode.GetHeight();
  } else {
    // GTK does not report modes; the screen's size and depth are the mode then.
    wxRect geometry = display.GetGeometry();
    result.width = geometry.width;
    result.height = geometry.height;
  }
  result.bitsPerPixel = BitsPerPixel(mode.GetDepth() > 0 ? mode.GetDepth() : wxDisplayDepth());
  return result;
}

}  // namespace

platform::DisplayMode WxDisplay::Current() {
  if (!wxThread::IsMain()) {
    std::lock_guard<std::mutex> lock(mutex_);
    return last_;
  }
  platform::DisplayMode mode = Ask();
  std::lock_guard<std::mutex> lock(mutex_);
  last_ = mode;
  return mode;
}

bool WxDisplay::Change(const platform::DisplayMode& mode) {
  if (!wxThread::IsMain()) return false;
  platform::DisplayMode now = Current();
  if (now.width == mode.width && now.height == mode.height && now.bitsPerPixel == mode.bitsPerPixel)
    return true;
  wxDisplay display;
  if (!display.ChangeMode(wxVideoMode(mode.width, mode.height, Depth(mode.bitsPerPixel)))) return false;
  Current();
  return true;
}

Rect PrimaryWorkArea() {
  wxRect area = wxDisplay().GetClientArea();
  return {area.x, area.y, area.x + area.width, area.y + area.height};
}

}  // namespace kit::wxb
