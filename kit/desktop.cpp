/*
 * Forwards desktop requests to the current backend.
 */
#include "kit/backend.h"

namespace kit {

bool OpenFolder(const std::string& folder) {
  return CurrentBackend().OpenFolder(folder);
}

bool SetClipboardText(const std::string& text) {
  return CurrentBackend().SetClipboardText(text);
}

bool TextFits(const Control& control, const std::string& text) {
  // Measured against the layout's fixed width, not the control's current position.
  return CurrentBackend().MeasureText(text, control.GetFontSize(), control.IsBold()).cx <=
         control.GetFixedWidth();
}

}  // namespace kit
