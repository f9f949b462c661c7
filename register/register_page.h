// What the registration window needs to know about its product and its page: the per-variant layout,
// the page's address, the script calls into the page, and the once-only storage of the account name.
#pragma once

#include <optional>
#include <string>

namespace registration {

// The argument of CreateRegisterWindow. The launcher passes 0; 1 is a second product; any other value
// shows the window without buttons and without a page.
using RegisterVariant = int;

struct VariantSetup {
  int browserX, browserY;  // the browser is 535 x 270
  int submitX, submitY;    // the submit button is 130 x 33
  const char* background;  // image in bt.dat; black in it is see-through
  const char* iniFile;     // receives [Setup] AccountId, in the instance folder
  const char* urlKey;      // web.ini [Web] key that overrides the compiled-in page
};

// Null for a variant that has no set-up.
const VariantSetup* SetupFor(RegisterVariant variant);

// The page to show: the compiled-in address, unless web.ini (plain or scrambled) in the instance folder
// gives the variant's key. Empty for a variant without a page.
std::string RegisterPageUrl(const std::string& instanceDir, RegisterVariant variant);

// The page reports success when "returnok" holds "true", in any case.
bool ReportsSuccess(const std::string& returnOk);

// Writes the name into [Setup] AccountId of the INI file, only when no name is stored there yet and the
// name is not empty. A name that could break the file's lines is never written. True when written.
bool SaveAccountName(const std::string& iniPath, const std::string& accountName);

// Scripts run in the page. Each answers "0" when its element is missing, else "1" followed by the value,
// so that a missing element is told apart from an empty one whatever the browser makes of null.
extern const char kReadUserNameScript[];
extern const char kClickSubmitScript[];
extern const char kReadReturnOkScript[];
// The value behind a script's answer; nullopt for no answer or a missing element.
std::optional<std::string> ElementValue(const std::optional<std::string>& answer);

// A page that cannot be loaded (no such host, refused, an HTTP error, no answer within the browser's
// load time-out) gives way to the launcher's offline page from bt.dat, as in the news panels: its link
// asks for the page again, and the browser asks again every minute on its own.
constexpr const char* kOfflinePage = "offline.html";

}  // namespace registration
