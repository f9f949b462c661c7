// The five configuration files beside the launcher: tarn.ini, version.ini and resolution.ini mirrored
// by three process-wide records, and Do.ini and web.ini (possibly scrambled) giving the effective
// addresses. Everything is loaded once on the UI thread while the main window initialises.
#pragma once

#include <wx/string.h>

#include <atomic>
#include <mutex>
#include <string>

#include "launcher/core/texts.h"

namespace launcher {

// tarn.ini [Setup]: the game's main settings file, shared with the game client.
class LauncherSettings {
 public:
  static LauncherSettings& Instance();

  // Reads the [Setup] keys; a missing key leaves its field as it is. Derives the new-style
  // version-check addresses in memory when the file has only the old ones.
  bool Load(const wxString& path);
  // Stores the four server keys (ServerAddr, ServerPort, ChargeUrl, ServerSid), keeping everything else
  // in the file; creates the file when it does not exist. A value holding a line break (or NUL) is
  // refused: nothing is written and the result is false.
  bool Save();
  // Stores the player's choices of the settings window (Language, DownloadLimitKBs) the same way.
  bool SavePreferences();

  wxString serverListUrl;
  wxString updateVersionUrl;
  wxString serverListUrl2;
  wxString updateVersionUrl2;
  wxString serverAddr;
  wxString serverPort;
  wxString chargeUrl;
  wxString newUpdateVersionUrl1;
  wxString newUpdateVersionUrl2;
  wxString weiServer;
  wxString weiServer2;
  wxString serverSid;
  wxString filePath;
  // [Setup] Language: "zh" (the default) or "en".
  Language language = Language::kChinese;
  // [Setup] DownloadLimitKBs: the most a download may take, in KB/s; 0 for no limit. Set on the UI
  // thread, read by the transfers on theirs.
  std::atomic<unsigned> downloadLimitKBs{0};

  void ResetForTesting();
};

// version.ini [Version]: installed client version ("0.0": no client content) and launcher version.
class VersionInfo {
 public:
  static VersionInfo& Instance();
  bool Load(const wxString& path);
  // Refuses, like LauncherSettings::Save, a value with a line break.
  bool Save();

  wxString version;
  wxString lVersion;
  wxString filePath;

  // The update thread records reached versions while the window thread shows them: the update thread
  // changes the two fields, and the window thread reads them, only under this lock.
  static std::mutex& Lock();

  void ResetForTesting() {
    version.clear();
    lVersion.clear();
    filePath.clear();
  }
};

// resolution.ini [Setting]: the game client's display settings. resolution holds the index text of
// the settings window ("0" 800*600, "1" 1024*768, "2" 1280*800, "3" 1280*768).
class DisplaySettings {
 public:
  static DisplaySettings& Instance();
  bool Load(const wxString& path);
  // Refuses, like LauncherSettings::Save, a value with a line break.
  bool Save();

  bool fullScreen = false;
  wxString resolution;
  bool voice = true;
  wxString filePath;

  void ResetForTesting() { *this = DisplaySettings(); }
};

// The effective server-list, version-check and web addresses: compiled-in values, then tarn.ini, then
// Do.ini [Addr] and web.ini [Web]. A key present with an empty value overrides with the empty text.
struct LauncherAddresses {
  wxString serverListUrl1;
  wxString serverListUrl2;
  wxString updateVersionUrl1;
  wxString updateVersionUrl2;
  wxString weiServer;
  wxString weiServer2;
  wxString websiteUrl;
  wxString rechargeUrl;
  wxString registerUrl;
  wxString bbsUrl;
  wxString web404Url;
  wxString topUrl;
  wxString top600Url;
  wxString rightUrl;
  wxString right600Url;
  wxString leftUrl;
  wxString left600Url;

  void SetCompiledWebAddresses();
};

// The customer-service page, a fixed address of the operator's main site.
wxString CustomerServiceUrl();

// The whole loading order of the main window's initialisation: tarn.ini, resolution.ini and
// version.ini (seeded from tarn.ini when missing), the addresses from tarn.ini, Do.ini and web.ini.
// instanceDir ends with the separator. logEnabled: whether run.log is open.
void LoadConfiguration(const wxString& instanceDir, LauncherAddresses& addresses, bool logEnabled);

// Reads the keys of section from a file that may be scrambled (Do.ini, web.ini) into the given
// fields, each defaulting to its current value. requireFile: do nothing at all when the file is missing.
struct ProfileField {
  const char* key;
  wxString* field;
};
void ReadPossiblyScrambled(const wxString& instanceDir, const wxString& name, const wxString& section,
                           const ProfileField* fields, std::size_t count, bool requireFile);

// Version texts compared code unit by code unit (UTF-16), a prefix being the smaller; never numerically,
// so "1.10" is smaller than "1.9".
int CompareVersions(const wxString& a, const wxString& b);
std::u16string ToUtf16(const wxString& s);

}  // namespace launcher
