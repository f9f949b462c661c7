// Notes of the launcher's own in the update strip: shown for a while in place of the status line.
#pragma once

#include <string>

namespace launcher {

// How long a note stays before the strip shows the update's status line again.
constexpr unsigned kStripNoticeMs = 8000;
// The main window's timer that ends a note.
constexpr unsigned kStripNoticeTimerId = 0x7401;

// The confirmation of a registered account.
std::string AccountRegisteredText(const std::string& account);

}  // namespace launcher
