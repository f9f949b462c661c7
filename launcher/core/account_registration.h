// The registration window (Register.so, loaded into this process and run on its UI thread) tells the
// launcher which account it has registered; the launcher confirms it once the window has closed.
#pragma once

#include <optional>
#include <string>

namespace launcher {

// UI thread only, like the registration window.
void NoteAccountRegistered(const std::string& account);
// The account noted since the last call, if any.
std::optional<std::string> TakeRegisteredAccount();

}  // namespace launcher
