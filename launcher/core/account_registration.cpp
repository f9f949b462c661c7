/*
 * Keeps the last registered account in one static slot until the launcher takes it, and taking it
 * empties the slot.
 */
#include "launcher/core/account_registration.h"

namespace launcher {

namespace {

std::optional<std::string>& Registered() {
  static std::optional<std::string> account;
  return account;
}

}  // namespace

void NoteAccountRegistered(const std::string& account) {
  // A second note before any take replaces the first.
  Registered() = account;
}

std::optional<std::string> TakeRegisteredAccount() {
  std::optional<std::string> account;
  // Swapping with an empty optional clears the slot, so a second call returns nothing.
  account.swap(Registered());
  return account;
}

}  // namespace launcher
