#include "launcher/core/config.h"

#include <optional>
#include <string>

#include "common/download/download.h"
#include "common/ini/ini_document.h"
#include "launcher/core/run_log.h"
#include "launcher/core/scramble.h"
#include "launcher/core/text.h"
#include "platform/platform.h"

namespace launcher {
namespace {

// A record's file as the INI engine reads it; nullopt when it cannot be read.
std::optional<ini::Document> ReadIni(const wxString& path) {
  const std::optional<std::string> text = platform::ReadWholeFile(Utf8(path));
  if (!text) return std::nullopt;
  return ini::Document(*text);
}

// tarn.ini is created when it does not exist; one that exists but cannot be read is never replaced by
// a file that holds only our keys.
std::optional<ini::Document> ReadOrStartIni(const wxString& path) {
  if (!platform::PathExists(Utf8(path))) return ini::Document();
  return ReadIni(path);
}

// The edited text replaces the file in one step, as the profile functions' writes do: a crash leaves
// the old or the new file, never a cut one. A file the player made read-only stays as it is.
bool WriteIni(const wxString& path, const ini::Document& document) {
  if (platform::GetAttributes(Utf8(path)) & platform::kAttrReadOnly) return false;
  return platform::ReplaceFileAtomically(Utf8(path), document.Text());
}

// A value with a line break would be written as more than one line and could add keys or sections of
// its own; such values are never written.
bool BreaksLines(const wxString& value) {
  return ini::BreaksLines(Utf8(value));
}

bool SetKey(ini::Document& document, const char* section, const char* key, const wxString& value) {
  return document.Set(section, key, Utf8(value));
}

void ReadKey(const ini::Document& document, const char* section, const char* key, wxString& field) {
  if (const std::optional<std::string> value = document.Get(section, key)) field = FromUtf8(*value);
}

// A flag stored as an integer: non-zero is true; a missing or non-numeric value keeps the flag.
void ReadFlag(const ini::Document& document, const char* section, const char* key, bool& flag) {
  wxString text;
  long value = 0;
  ReadKey(document, section, key, text);
  if (text.Trim().Trim(false).ToLong(&value)) flag = value != 0;
}

// A count of KB/s: a negative, non-numeric or absurd value counts as none.
void ReadLimit(const ini::Document& document, const char* section, const char* key,
               std::atomic<unsigned>& limit) {
  const std::optional<std::string> value = document.Get(section, key);
  if (!value) return;
  wxString text = FromUtf8(*value);
  unsigned long count = 0;
  text.Trim().Trim(false);
  limit =
      !text.StartsWith("-") && text.ToULong(&count) && count <= 0xFFFFFFu ? static_cast<unsigned>(count) : 0u;
}

void DeriveNewStyle(wxString& newStyle, const wxString& oldStyle) {
  if (!newStyle.empty() || oldStyle.empty()) return;
  int dot = oldStyle.Find('.', true);
  if (dot == wxNOT_FOUND) return;
  newStyle = oldStyle.Left(dot) + "_newStyle.xml";
}

// Copies keys of tarn.ini [Setup] into a freshly created file's section, with their defaults.
struct SeedKey {
  const char* key;
  const char* defaultValue;
};
void Seed(const wxString& tarnIni, const wxString& target, const char* section, const SeedKey* keys,
          std::size_t count) {
  if (platform::PathExists(Utf8(target))) return;
  // Written whole in one step: a file that exists is never seeded again, so one cut short by a crash
  // would stay without its later keys.
  std::string text = std::string("[") + section + "]\r\n";
  for (std::size_t i = 0; i < count; ++i) {
    const std::string value =
        platform::GetProfileString(Utf8(tarnIni), "Setup", keys[i].key, keys[i].defaultValue);
    if (platform::BreaksLines(value)) continue;
    text += std::string(keys[i].key) + "=" + value + "\r\n";
  }
  platform::ReplaceFileAtomically(Utf8(target), text);
}

}  // namespace

std::u16string ToUtf16(const wxString& s) {
  std::u16string out;
  for (wxUniChar c : s) {
    const std::uint32_t cp = c.GetValue();
    if (cp >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

LauncherSettings& LauncherSettings::Instance() {
  static LauncherSettings instance;
  return instance;
}

bool LauncherSettings::Load(const wxString& path) {
  if (path.empty()) return false;
  filePath = path;
  const std::optional<ini::Document> file = ReadIni(path);
  if (!file) return false;
  const ProfileField texts[] = {{"ServerListUrl", &serverListUrl},
                                {"ServerListUrl2", &serverListUrl2},
                                {"UpdateVersionUrl", &updateVersionUrl},
                                {"UpdateVersionUrl2", &updateVersionUrl2},
                                {"NewUpdateVersionUrl1", &newUpdateVersionUrl1},
                                {"NewUpdateVersionUrl2", &newUpdateVersionUrl2},
                                {"WeiServer", &weiServer},
                                {"WeiServer2", &weiServer2},
                                {"ServerAddr", &serverAddr},
                                {"ServerPort", &serverPort},
                                {"ChargeUrl", &chargeUrl},
                                {"ServerSid", &serverSid}};
  for (const ProfileField& text : texts) ReadKey(*file, "Setup", text.key, *text.field);
  if (const std::optional<std::string> code = file->Get("Setup", "Language"))
    language = LanguageFromCode(FromUtf8(*code));
  ReadLimit(*file, "Setup", "DownloadLimitKBs", downloadLimitKBs);
  SetReceiveLimit(static_cast<curl_off_t>(downloadLimitKBs.load()) * 1024);

  // The derived addresses live in memory only; Save stores nothing but the server keys.
  const bool derive2 = newUpdateVersionUrl2.empty() && updateVersionUrl2.Find('.') != wxNOT_FOUND;
  DeriveNewStyle(newUpdateVersionUrl2, updateVersionUrl2);
  if (derive2) Save();
  const bool derive1 = newUpdateVersionUrl1.empty() && updateVersionUrl.Find('.') != wxNOT_FOUND;
  DeriveNewStyle(newUpdateVersionUrl1, updateVersionUrl);
  if (derive1) Save();
  return true;
}

bool LauncherSettings::Save() {
  if (filePath.empty()) return false;
  // All four or none: a half-written choice would name a server that does not exist.
  for (const wxString* value : {&serverAddr, &serverPort, &chargeUrl, &serverSid}) {
    if (BreaksLines(*value)) return false;
  }
  std::optional<ini::Document> file = ReadOrStartIni(filePath);
  if (!file) return false;
  bool ok = SetKey(*file, "Setup", "ServerAddr", serverAddr);
  ok = SetKey(*file, "Setup", "ServerPort", serverPort) && ok;
  ok = SetKey(*file, "Setup", "ChargeUrl", chargeUrl) && ok;
  ok = SetKey(*file, "Setup", "ServerSid", serverSid) && ok;
  return ok && WriteIni(filePath, *file);
}

bool LauncherSettings::SavePreferences() {
  if (filePath.empty()) return false;
  std::optional<ini::Document> file = ReadOrStartIni(filePath);
  if (!file) return false;
  bool ok = SetKey(*file, "Setup", "Language", LanguageCode(language));
  ok = SetKey(*file, "Setup", "DownloadLimitKBs", wxString::Format("%u", downloadLimitKBs.load())) && ok;
  return ok && WriteIni(filePath, *file);
}

void LauncherSettings::ResetForTesting() {
  for (wxString* field : {&serverListUrl, &updateVersionUrl, &serverListUrl2, &updateVersionUrl2, &serverAddr,
                          &serverPort, &chargeUrl, &newUpdateVersionUrl1, &newUpdateVersionUrl2, &weiServer,
                          &weiServer2, &serverSid, &filePath})
    field->clear();
  language = Language::kChinese;
  downloadLimitKBs = 0;
}

VersionInfo& VersionInfo::Instance() {
  static VersionInfo instance;
  return instance;
}

std::mutex& VersionInfo::Lock() {
  static std::mutex mutex;
  return mutex;
}

bool VersionInfo::Load(const wxString& path) {
  if (path.empty()) return false;
  filePath = path;
  const std::optional<ini::Document> file = ReadIni(path);
  if (!file) {
    platform::ShowMessage(Text(TextId::kCaptionError), Text(TextId::kNoVersionIni));
    return false;
  }
  const std::optional<std::string> value = file->Get("Version", "Version");
  if (!value) return false;
  version = FromUtf8(*value);
  lVersion.clear();
  ReadKey(*file, "Version", "LVersion", lVersion);
  return true;
}

bool VersionInfo::Save() {
  if (BreaksLines(version) || BreaksLines(lVersion)) return false;
  // The file says which version the game folder holds: it is replaced in one step, so that a crash
  // leaves either the old or the new file and no temporary file beside it. A missing file is not made.
  std::optional<ini::Document> file = ReadIni(filePath);
  if (!file) return false;
  bool ok = SetKey(*file, "Version", "Version", version);
  ok = SetKey(*file, "Version", "LVersion", lVersion) && ok;
  return ok && WriteIni(filePath, *file);
}

DisplaySettings& DisplaySettings::Instance() {
  static DisplaySettings instance;
  return instance;
}

bool DisplaySettings::Load(const wxString& path) {
  if (path.empty()) return false;
  filePath = path;
  const std::optional<ini::Document> file = ReadIni(path);
  if (!file) {
    platform::ShowMessage(Text(TextId::kCaptionError), Text(TextId::kNoResolutionIni));
    return false;
  }
  ReadFlag(*file, "Setting", "FullScreen", fullScreen);
  ReadFlag(*file, "Setting", "Voice", voice);
  ReadKey(*file, "Setting", "Resolution", resolution);
  if (resolution == "800*600") {
    resolution = "0";
  } else if (resolution == "1024*768") {
    resolution = "1";
  }
  return true;
}

bool DisplaySettings::Save() {
  if (BreaksLines(resolution)) return false;
  std::optional<ini::Document> file = ReadIni(filePath);
  if (!file) return false;
  bool ok = SetKey(*file, "Setting", "FullScreen", fullScreen ? "1" : "0");
  ok = SetKey(*file, "Setting", "Resolution", resolution) && ok;
  ok = SetKey(*file, "Setting", "Voice", voice ? "1" : "0") && ok;
  return ok && WriteIni(filePath, *file);
}

void LauncherAddresses::SetCompiledWebAddresses() {
  const wxString site = TARN_SITE_HOST;
  const wxString panel = TARN_PANEL_HOST;
  websiteUrl = site + "/";
  rechargeUrl = wxString(TARN_PAY_HOST) + "/index.php?game_id=7";
  registerUrl = site + "/reg.php";
  bbsUrl = wxString(TARN_BBS_HOST) + "/";
  web404Url = site + "/down/?sp=404";
  topUrl = panel + "/get_web/new_top.html";
  top600Url = panel + "/get_web/new_top_s.html";
  rightUrl = panel + "/get_web/new_right.html";
  right600Url = panel + "/get_web/new_right_s.html";
  leftUrl = panel + "/get_web/new_left.html";
  left600Url = panel + "/get_web/new_left_s.html";
}

wxString CustomerServiceUrl() {
  return wxString(TARN_SITE_HOST) + "/kefu.php";
}

void ReadPossiblyScrambled(const wxString& instanceDir, const wxString& name, const wxString& section,
                           const ProfileField* fields, std::size_t count, bool requireFile) {
  const wxString path = instanceDir + name;
  if (requireFile && !platform::PathExists(Utf8(path))) return;
  const wxString tempName = name + ".tmp";
  const wxString tempPath = instanceDir + tempName;
  if (platform::PathExists(Utf8(tempPath))) platform::RemoveFile(Utf8(tempPath));

  wxString readPath = path;
  if (platform::GetProfileSectionNames(Utf8(path)).empty()) {
    if (UnscrambleFile(instanceDir, tempName, name, ScrambleKey()) && platform::PathExists(Utf8(tempPath)))
      readPath = tempPath;
  }
  if (platform::PathExists(Utf8(readPath))) {
    for (std::size_t i = 0; i < count; ++i) {
      *fields[i].field = FromUtf8(
          platform::GetProfileString(Utf8(readPath), Utf8(section), fields[i].key, Utf8(*fields[i].field)));
    }
  }
  if (platform::PathExists(Utf8(tempPath))) platform::RemoveFile(Utf8(tempPath));
}

void LoadConfiguration(const wxString& instanceDir, LauncherAddresses& addresses, bool logEnabled) {
  LauncherSettings& settings = LauncherSettings::Instance();
  const wxString tarnIni = instanceDir + "tarn.ini";
  if (!settings.Load(tarnIni) && logEnabled) TARN_LOG_ERROR(" load tarn.ini error");
  // Everything shown from here on, the boxes of the next files too, is in the player's language.
  SetLanguage(settings.language);

  static const SeedKey kDisplayKeys[] = {
      {"Resolution", "1024*768"}, {"FullScreen", "0"}, {"Voice", "82"}, {"BackGroundMusic", ""}};
  Seed(tarnIni, instanceDir + "resolution.ini", "Setting", kDisplayKeys, std::size(kDisplayKeys));
  DisplaySettings::Instance().Load(instanceDir + "resolution.ini");

  static const SeedKey kVersionKeys[] = {{"Version", "0.0"}, {"LVersion", "0.0"}};
  Seed(tarnIni, instanceDir + "version.ini", "Version", kVersionKeys, std::size(kVersionKeys));
  VersionInfo::Instance().Load(instanceDir + "version.ini");

  addresses.serverListUrl1 = settings.serverListUrl;
  addresses.serverListUrl2 = settings.serverListUrl2;
  addresses.updateVersionUrl1 = settings.newUpdateVersionUrl1;
  addresses.updateVersionUrl2 = settings.newUpdateVersionUrl2;
  addresses.weiServer = settings.weiServer;
  addresses.weiServer2 = settings.weiServer2;
  addresses.SetCompiledWebAddresses();

  const ProfileField addr[] = {{"ServerListUrl1", &addresses.serverListUrl1},
                               {"ServerListUrl2", &addresses.serverListUrl2},
                               {"UpdateVersionUrl1", &addresses.updateVersionUrl1},
                               {"UpdateVersionUrl2", &addresses.updateVersionUrl2}};
  ReadPossiblyScrambled(instanceDir, "Do.ini", "Addr", addr, std::size(addr), false);

  const ProfileField web[] = {
      {"WebsiteUrl", &addresses.websiteUrl},   {"RechargeUrl", &addresses.rechargeUrl},
      {"RegisterUrl", &addresses.registerUrl}, {"BBSUrl", &addresses.bbsUrl},
      {"Web404Url", &addresses.web404Url},     {"TopUrl", &addresses.topUrl},
      {"Top600Url", &addresses.top600Url},     {"RightUrl", &addresses.rightUrl},
      {"Right600Url", &addresses.right600Url}, {"LeftUrl", &addresses.leftUrl},
      {"Left600Url", &addresses.left600Url}};
  ReadPossiblyScrambled(instanceDir, "web.ini", "Web", web, std::size(web), true);
}

int CompareVersions(const wxString& a, const wxString& b) {
  const std::u16string ua = ToUtf16(a);
  const std::u16string ub = ToUtf16(b);
  return ua < ub ? -1 : (ua == ub ? 0 : 1);  // code-unit order, a prefix first
}

}  // namespace launcher
