// The server list reader on any bytes, plain or (when they are no XML) through the unscrambled copy.
#include "fuzz/harnesses.h"
#include "fuzz/scratch.h"
#include "launcher/serverlist/server_list.h"

namespace fuzz {

int FuzzServerList(const std::uint8_t* data, std::size_t size) {
  EnsureToolkit();
  const std::string& scratch = FreshScratch();
  WriteBytes(scratch + "ServerList.xml", data, size);
  launcher::ServerAreas areas;
  launcher::ReadServerList(wxString::FromUTF8(scratch), "ServerList.xml", areas, false);
  for (const auto& area : areas) {
    for (const auto& server : area->servers) {
      // What is kept must be safe to save into tarn.ini.
      for (const std::string* text :
           {&server->name, &server->sid, &server->port, &server->address, &server->chargeIp}) {
        if (launcher::HasControlCharacter(*text)) __builtin_trap();
      }
    }
  }
  return 0;
}

}  // namespace fuzz
