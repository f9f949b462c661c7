// The scrambled files of the launcher's folder (the format is common/formats/scramble.h).
#pragma once

#include <wx/string.h>

#include <string>

#include "common/formats/scramble.h"

namespace launcher {

using formats::ScrambleBytes;
using formats::ScrambleKey;
using formats::UnscrambleBytes;

// Unscrambles the file sourceName into tempName, both relative to folder (the launcher's folder, ending
// with the separator). The source is only read; every output byte 0x0A is written as 0x0D 0x0A, so
// scrambled files made on any platform give the same plain text. False when either file cannot be
// opened or a write fails.
bool UnscrambleFile(const wxString& folder, const wxString& tempName, const wxString& sourceName,
                    const std::string& key);

}  // namespace launcher
