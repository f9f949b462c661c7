// Raising a top-level window without giving it the keyboard, which wx itself does not offer.
#pragma once

class wxTopLevelWindow;

namespace kit::wxb {

void RaiseWithoutFocus(wxTopLevelWindow& window);

}  // namespace kit::wxb
