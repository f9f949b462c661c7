// The scrambling of Do.ini, web.ini and ServerList.xml: byte n of the scrambled file is byte n of the
// plain file plus key byte (n mod 8). Only the key's first eight characters take part.
#pragma once

#include <wx/string.h>

#include <string>

namespace launcher {

// The key every scrambled file of this build was made with (a build setting).
const std::string& ScrambleKey();

// Unscrambles the file sourceName into tempName, both relative to folder (the launcher's folder, ending
// with the separator). The source is only read; every output byte 0x0A is written as 0x0D 0x0A, so
// scrambled files made on any platform give the same plain text. False when either file cannot be
// opened or a write fails.
bool UnscrambleFile(const wxString& folder, const wxString& tempName, const wxString& sourceName,
                    const std::string& key);

// The two directions on bytes in memory, for the operator tool and tests.
std::string ScrambleBytes(const std::string& plain, const std::string& key);
std::string UnscrambleBytes(const std::string& scrambled, const std::string& key);

}  // namespace launcher
