/*
 * Joins both names to the folder as UTF-8 paths and calls the common unscrambler, source first.
 */
#include "launcher/core/scramble.h"

#include "launcher/core/text.h"

namespace launcher {

bool UnscrambleFile(const wxString& folder, const wxString& tempName, const wxString& sourceName,
                    const std::string& key) {
  return formats::UnscrambleFile(Utf8(folder + sourceName), Utf8(folder + tempName), key);
}

}  // namespace launcher
