// The scrambling of Do.ini, web.ini and ServerList.xml: byte n of the scrambled file is byte n of the
// plain file plus a key byte. Only the key's first eight characters take part.
#pragma once

#include <string>

namespace formats {

// The key every scrambled file of this build was made with (a build setting).
const std::string& ScrambleKey();

// The two directions on bytes in memory.
std::string ScrambleBytes(const std::string& plain, const std::string& key);
std::string UnscrambleBytes(const std::string& scrambled, const std::string& key);

// Unscrambles the file source into target (UTF-8 paths), in pieces. The source is only read; every
// output byte 0x0A is written as 0x0D 0x0A, so scrambled files made on any platform give the same plain
// text. False when either file cannot be opened or a write fails.
bool UnscrambleFile(const std::string& source, const std::string& target, const std::string& key);

}  // namespace formats
