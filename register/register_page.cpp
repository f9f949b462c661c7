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

const char kPageAddressScript[] = "String(location.href)";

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

bool PageArrived(const std::optional<std::string>& address) {
  return address && !address->empty() && *address != "about:blank";
}

std::string OfflinePage(const std::string& url) {
  std::string link;
  for (char c : url) {
    switch (c) {
      case '&':
        link += "&amp;";
        break;
      case '"':
        link += "&quot;";
        break;
      case '<':
        link += "&lt;";
        break;
      case '>':
        link += "&gt;";
        break;
      default:
        link += c;
    }
  }
  const std::string html =
      "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style>"
      "body{margin:0;height:100vh;display:flex;align-items:center;justify-content:center;text-align:center;"
      "background:#1a1410;color:#e8d8b0;font:14px \"WenQuanYi Micro Hei\",sans-serif}"
      "a{color:#ffd878}p{margin:8px}</style></head><body><div>"
      "<p>注册页面暂时无法打开，请检查网络连接后重试。</p>"
      "<p>The registration page cannot be reached right now.</p>"
      "<p><a href=\"" +
      link + "\">重试 Retry</a></p></div></body></html>";
  // Everything but the unreserved characters is escaped, so the page survives as one address.
  static const char kHex[] = "0123456789ABCDEF";
  std::string address = "data:text/html;charset=utf-8,";
  for (unsigned char c : html) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      address += static_cast<char>(c);
    } else {
      address += '%';
      address += kHex[c >> 4];
      address += kHex[c & 0xF];
    }
  }
  return address;
}

std::optional<std::string> ElementValue(const std::optional<std::string>& answer) {
  if (!answer || answer->empty() || (*answer)[0] != '1') return std::nullopt;
  return answer->substr(1);
}

}  // namespace registration
