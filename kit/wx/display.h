// The screen as the kit sees it: display modes and the work area, from wxDisplay.
#pragma once

#include <mutex>

#include "kit/kit.h"
#include "platform/platform.h"

namespace kit::wxb {

class WxDisplay : public platform::DisplayProvider {
 public:
  // From the UI thread the display is asked; other threads get the mode it last reported.
  platform::DisplayMode Current() override;
  // Asks the display to switch; false when it refuses (many X servers do).
  bool Change(const platform::DisplayMode& mode) override;

 private:
  std::mutex mutex_;
  platform::DisplayMode last_;
};

// The primary display less the panels and taskbars of the desktop.
Rect PrimaryWorkArea();

}  // namespace kit::wxb
