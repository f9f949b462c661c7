// Raising a top-level window without giving it the keyboard, and hiding one for certain: two things wx
// itself does not offer.
#pragma once

class wxTopLevelWindow;

namespace kit::wxb {

void RaiseWithoutFocus(wxTopLevelWindow& window);

// Unmaps the window whatever wx believes: a late unmap or map event can leave wx's shown flag wrong, and
// wx then takes a hide for a no-op.
void HideNative(wxTopLevelWindow& window);

}  // namespace kit::wxb
