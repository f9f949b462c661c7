#include "register/register_page.h"

#include <wx/string.h>

#include <algorithm>
#include <iterator>

#include "launcher/core/config.h"
#include "launcher/core/text.h"
#include "platform/platform.h"

namespace registration {

namespace {

const VariantSetup kSetups[] = {
    {10, 36, 217, 308, "registerpage-BK.bmp", "tarn.ini", "RegisterUrl"},
    {8, 40, 210, 313, "register-BK.bmp", "quillet.ini", "RegisterUrl1"},
};

const char* CompiledUrl(RegisterVariant variant) {
  return variant == 0 ? TARN_REGISTER_URL : TARN_REGISTER_URL_1;
}

// The element by name first, then by id, as the page's form may use either.
#define TARN_FIND_ELEMENT(name) \
  "var e=document.getElementsByName('" name "')[0]||document.getElementById('" name "');"

}  // namespace

const char kReadUserNameScript[] =
    "(function(){" TARN_FIND_ELEMENT("username") "if(!e)return '0';"
    "return '1'+(e.value==null?'':String(e.value));})()";
const char kClickSubmitScript[] =
    "(function(){" TARN_FIND_ELEMENT("registsubmit") "if(!e||typeof e.click!=='function')return '0';"
    "e.click();return '1';})()";
// A result field that is not a form field (a span, a div) has no value: its text stands in.
const char kReadReturnOkScript[] =
    "(function(){" TARN_FIND_ELEMENT("returnok") "if(!e)return '0';"
    "var v=(typeof e.value==='string')?e.value:e.textContent;return '1'+(v==null?'':String(v));})()";

#undef TARN_FIND_ELEMENT

const VariantSetup* SetupFor(RegisterVariant variant) {
  if (variant < 0 || variant >= static_cast<int>(std::size(kSetups))) return nullptr;
  return &kSetups[variant];
}

std::string RegisterPageUrl(const std::string& instanceDir, RegisterVariant variant) {
  const VariantSetup* setup = SetupFor(variant);
  if (!setup) return std::string();
  wxString url = wxString::FromUTF8(CompiledUrl(variant));
  const launcher::ProfileField fields[] = {{setup->urlKey, &url}};
  launcher::ReadPossiblyScrambled(wxString::FromUTF8(instanceDir), "web.ini", "Web", fields,
                                  std::size(fields), true);
  return launcher::Utf8(url);
}

bool ReportsSuccess(const std::string& returnOk) {
  static const char kTrue[] = "true";
  return returnOk.size() == 4 && std::equal(returnOk.begin(), returnOk.end(), kTrue, [](char a, char b) {
           return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
         });
}

bool SaveAccountName(const std::string& iniPath, const std::string& accountName) {
  if (accountName.empty()) return false;
  // The name comes from a web page: a line break in it would add lines of its own to the file.
  if (std::any_of(accountName.begin(), accountName.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; })) {
    return false;
  }
  if (!platform::GetProfileString(iniPath, "Setup", "AccountId", "").empty()) return false;
  return platform::WriteProfileString(iniPath, "Setup", "AccountId", accountName);
}

std::optional<std::string> ElementValue(const std::optional<std::string>& answer) {
  if (!answer || answer->empty() || (*answer)[0] != '1') return std::nullopt;
  return answer->substr(1);
}

}  // namespace registration
