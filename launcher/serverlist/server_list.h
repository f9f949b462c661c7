// The server list: areas of game servers read from ServerList.xml (plain or scrambled).
#pragma once

#include <wx/string.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace launcher {

// One game server. Texts are UTF-8, as the window kit shows them.
struct ServerEntry {
  std::string name;
  std::string sid;
  std::string port;
  std::int32_t state = 0;
  std::string address;
  std::string chargeIp;
};

// One area; its entries are held by pointer because the popup's rows point at them.
struct ServerArea {
  std::int32_t pid = 0;
  std::string name;
  std::vector<std::unique_ptr<ServerEntry>> servers;
};

using ServerAreas = std::vector<std::unique_ptr<ServerArea>>;

enum class ServerListRead {
  kFailed,     // no file name, missing, unreadable, or not XML even after unscrambling
  kOtherRoot,  // readable, but the root is not <tarn>: the previous list stays in use
  kLoaded,     // areas filled
};

// The largest list file read; a list is a few kilobytes.
constexpr std::size_t kServerListByteLimit = std::size_t{4} << 20;

// Reads fileName (relative to folder, which ends with the separator) as UTF-8 XML, or, when that fails,
// as a scrambled file through the temporary copy fileName + ".tmp". areas is written only on kLoaded.
// A file over kServerListByteLimit or nested too deep does not read. A server whose texts hold a
// control character (below 0x20, or 0x7F) is left out, since its texts go into tarn.ini, and so is one
// whose address, port, chargeIp or sid tarn.ini would not give back as it is (KeepsInProfile): the game
// would be started with another server than the one chosen. With logEnabled each one left out gets an
// error line in run.log.
ServerListRead ReadServerList(const wxString& folder, const wxString& fileName, ServerAreas& areas,
                              bool logEnabled = false);

// True when text holds a byte below 0x20 or 0x7F.
bool HasControlCharacter(const std::string& text);

// True when text, written to tarn.ini, reads back the same through the profile functions: at most
// platform::kProfileBufferChars - 1 characters, no line break or NUL, and no blank or quote at either
// end (readers trim blanks and drop a pair of enclosing quotes).
bool KeepsInProfile(const std::string& text);

// Decimal number with the leading-digits rule of the C library (blanks, sign, digits; 0 without
// digits), clamped to 32 bits as on the platforms the lists were made for.
std::int32_t LeadingDecimal(const std::string& text);

}  // namespace launcher
