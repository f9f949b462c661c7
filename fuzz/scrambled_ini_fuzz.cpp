// Do.ini on any bytes: read as a plain INI file, or unscrambled first when it has no sections.
#include "fuzz/harnesses.h"
#include "fuzz/scratch.h"
#include "launcher/core/config.h"

namespace fuzz {

int FuzzScrambledIni(const std::uint8_t* data, std::size_t size) {
  EnsureToolkit();
  const std::string& scratch = FreshScratch();
  WriteBytes(scratch + "Do.ini", data, size);
  wxString list1, list2, update1, update2;
  const launcher::ProfileField fields[] = {{"ServerListUrl1", &list1},
                                           {"ServerListUrl2", &list2},
                                           {"UpdateVersionUrl1", &update1},
                                           {"UpdateVersionUrl2", &update2}};
  launcher::ReadPossiblyScrambled(wxString::FromUTF8(scratch), "Do.ini", "Addr", fields, std::size(fields),
                                  false);
  return 0;
}

}  // namespace fuzz
