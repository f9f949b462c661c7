// The launcher program: the real windows of the wx backend around the launcher's library.
#include <wx/debug.h>
#include <wx/string.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kit/kit.h"
#include "launcher/core/entry.h"

namespace {

// A player never sees a toolkit's debugging dialog: its complaints go to standard error.
void AssertToStderr(const wxString& file, int line, const wxString& func, const wxString& cond,
                    const wxString& msg) {
  std::fprintf(stderr, "wx assertion %s in %s (%s:%d): %s\n", static_cast<const char*>(cond.utf8_str()),
               static_cast<const char*>(func.utf8_str()), static_cast<const char*>(file.utf8_str()), line,
               static_cast<const char*>(msg.utf8_str()));
}

}  // namespace

int main(int argc, char** argv) {
  wxSetAssertHandler(AssertToStderr);
  kit::UseWx();
  return launcher::RunLauncher(launcher::ParseLaunchOptions(std::vector<std::string>(argv + 1, argv + argc)));
}
