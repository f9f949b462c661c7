/*
 * Tests of the launcher's configuration: seeding resolution.ini and version.ini from tarn.ini, the
 * order in which Do.ini and web.ini override tarn.ini, scrambled files read through temporary
 * copies, addresses derived in memory, and saves that keep unrelated keys, refuse line breaks and
 * report disk failures. File faults are injected by operation count to show that an interrupted
 * seed never leaves a file without its keys. Free tests cover version comparison by code units and
 * the language and download limit read with the other settings.
 */
#include <cerrno>

#include "config_fixture.h"
#include "ini/version_ini_cases.h"
#include "launcher/core/scramble.h"
#include "launcher/core/text.h"

using launcher::DisplaySettings;
using launcher::LauncherAddresses;
using launcher::LauncherSettings;
using launcher::VersionInfo;

TEST_F(ConfigTest, SeedsDisplayAndVersionFilesFromATarnIniWithoutThoseKeys) {
  Write("tarn.ini", "[Setup]\nServerListUrl=http://127.0.0.1/list.xml\n");
  LauncherAddresses addresses;
  launcher::LoadConfiguration(Dir(), addresses, false);

  // The seeded file holds the defaults, since tarn.ini has none of these keys.
  EXPECT_EQ(Profile("resolution.ini", "Setting", "Resolution"), "1024*768");
  EXPECT_EQ(Profile("resolution.ini", "Setting", "FullScreen"), "0");
  EXPECT_EQ(Profile("resolution.ini", "Setting", "Voice"), "82");
  EXPECT_EQ(Profile("resolution.ini", "Setting", "BackGroundMusic"), "");
  EXPECT_EQ(Profile("version.ini", "Version", "Version"), "0.0");
  EXPECT_EQ(Profile("version.ini", "Version", "LVersion"), "0.0");

  const DisplaySettings& display = DisplaySettings::Instance();
  EXPECT_FALSE(display.fullScreen);
  // The record keeps the resolution as an index: 1024*768 reads as "1" here, and 800*600 as "0" in
  // the next test.
  EXPECT_EQ(display.resolution, "1");
  EXPECT_TRUE(display.voice);
  EXPECT_EQ(VersionInfo::Instance().version, "0.0");
  // ServerListUrl from tarn.ini lands in the first server-list address.
  EXPECT_EQ(addresses.serverListUrl1, "http://127.0.0.1/list.xml");
  EXPECT_TRUE(boxes.empty());
}

TEST_F(ConfigTest, SeedCopiesTarnIniValuesUnchanged) {
  Write("tarn.ini", "[Setup]\nResolution=800*600\nFullScreen=1\nVoice=0\nVersion=2.5\nLVersion=1.1\n");
  LauncherAddresses addresses;
  launcher::LoadConfiguration(Dir(), addresses, false);
  // The seeded resolution.ini carries tarn.ini's 800*600, which the record reads as index "0".
  EXPECT_EQ(DisplaySettings::Instance().resolution, "0");
  EXPECT_TRUE(DisplaySettings::Instance().fullScreen);
  EXPECT_FALSE(DisplaySettings::Instance().voice);
  EXPECT_EQ(VersionInfo::Instance().version, "2.5");
  EXPECT_EQ(VersionInfo::Instance().lVersion, "1.1");
}

// A file that exists is never seeded again: one cut short by a crash would keep its missing keys for
// good. Whatever step the crash hits, the next start finds each file whole or absent, and seeds it.
TEST_F(ConfigTest, ACrashWhileSeedingLeavesNoFileWithoutItsKeys) {
  Write("tarn.ini", "[Setup]\nVoice=0\n");
  const std::string display =
      "[Setting]\r\nResolution=1024*768\r\nFullScreen=0\r\nVoice=0\r\nBackGroundMusic=\r\n";
  const std::string version = "[Version]\r\nVersion=0.0\r\nLVersion=0.0\r\n";
  LauncherAddresses addresses;
  // A clean run first, to count how many file operations a full seed takes.
  platform::SetFileFaultForTesting(platform::FileFault::kNone);
  launcher::LoadConfiguration(Dir(), addresses, false);
  const std::uint64_t steps = platform::FileOperationsForTesting();
  ASSERT_EQ(Read("resolution.ini"), display);
  ASSERT_EQ(Read("version.ini"), version);
  // Each pass crashes at the n-th operation, from the first to the last, after removing both files
  // so that both are seeded again.
  for (std::uint64_t n = 1; n <= steps; ++n) {
    platform::RemoveFile(dir / "resolution.ini");
    platform::RemoveFile(dir / "version.ini");
    platform::SetFileFaultForTesting(platform::FileFault::kCrash, n);
    launcher::LoadConfiguration(Dir(), addresses, false);
    platform::SetFileFaultForTesting(platform::FileFault::kNone);
    for (const auto& [name, whole] :
         {std::pair{"resolution.ini", display}, std::pair{"version.ini", version}}) {
      // A file cut short by the crash would fail here: it must be absent or complete.
      EXPECT_TRUE(!platform::PathExists(dir / name) || Read(name) == whole) << n << " " << name;
    }
    // The start after the crash seeds whatever is absent, and both files end up whole.
    launcher::LoadConfiguration(Dir(), addresses, false);
    EXPECT_EQ(Read("resolution.ini"), display) << n;
    EXPECT_EQ(Read("version.ini"), version) << n;
  }
}

TEST_F(ConfigTest, AnExistingEmptyVersionIniIsNotSeededAndLoadsNothing) {
  Write("tarn.ini", "[Setup]\nVersion=3.0\n");
  // The file exists, so it is not seeded even though tarn.ini has a Version.
  Write("version.ini", "");
  LauncherAddresses addresses;
  launcher::LoadConfiguration(Dir(), addresses, false);
  EXPECT_EQ(Read("version.ini"), "");
  EXPECT_TRUE(VersionInfo::Instance().version.empty());
  EXPECT_TRUE(VersionInfo::Instance().lVersion.empty());
}

TEST_F(ConfigTest, MissingVersionOrResolutionFileShowsItsMessage) {
  // Each failed load shows one box, in the order of the calls.
  EXPECT_FALSE(VersionInfo::Instance().Load(Dir() + "nowhere/version.ini"));
  EXPECT_FALSE(DisplaySettings::Instance().Load(Dir() + "nowhere/resolution.ini"));
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].caption, "错误");
  EXPECT_EQ(boxes[0].text, "游戏无法启动，缺少 Version.ini 文件或重新安装游戏！");
  EXPECT_EQ(boxes[1].text, "游戏无法启动，缺少 Resolution.ini 文件或重新安装游戏！");
  // Save never creates a file that is missing.
  EXPECT_FALSE(VersionInfo::Instance().Save());
  // The failed load left the record pointing into a folder that does not exist, and Save does not
  // create it.
  EXPECT_FALSE(platform::PathExists(dir / "nowhere"));
}

TEST_F(ConfigTest, DerivedVersionAddressesStayInMemory) {
  Write("tarn.ini",
        "[Setup]\nUpdateVersionUrl=http://127.0.0.1:8080/patch/version.xml\n"
        "UpdateVersionUrl2=http://update/ver\nServerSid=7\n");
  LauncherAddresses addresses;
  launcher::LoadConfiguration(Dir(), addresses, false);
  // The address is cut at its last "." and "_newStyle.xml" is appended: ".../patch/version.xml"
  // becomes ".../patch/version_newStyle.xml".
  EXPECT_EQ(addresses.updateVersionUrl1, "http://127.0.0.1:8080/patch/version_newStyle.xml");
  // An address without any "." derives nothing.
  EXPECT_EQ(addresses.updateVersionUrl2, "");
  // The derived address is not written back to tarn.ini.
  EXPECT_EQ(Profile("tarn.ini", "Setup", "NewUpdateVersionUrl1"), "<missing>");
  // The save that followed the derivation stored the server keys and kept the rest.
  EXPECT_EQ(Profile("tarn.ini", "Setup", "ServerSid"), "7");
  EXPECT_EQ(Profile("tarn.ini", "Setup", "UpdateVersionUrl2"), "http://update/ver");
}

TEST_F(ConfigTest, ADotOnlyInTheHostNameCutsTheHostName) {
  Write("tarn.ini", "[Setup]\nUpdateVersionUrl2=http://update.example/ver\n");
  ASSERT_TRUE(LauncherSettings::Instance().Load(Dir() + "tarn.ini"));
  EXPECT_EQ(LauncherSettings::Instance().newUpdateVersionUrl2, "http://update_newStyle.xml");
}

TEST_F(ConfigTest, LaterSourcesOverrideOnlyWhenTheyHaveTheKey) {
  Write("tarn.ini", "[Setup]\nServerListUrl=http://a/list.xml\nServerListUrl2=http://b/list.xml\n");
  // Do.ini's [Addr] holds ServerListUrl1 with an empty value and UpdateVersionUrl1 with an
  // address; ServerListUrl2 is absent, so tarn.ini's value stays.
  Write("Do.ini", "[Addr]\nServerListUrl1=\nUpdateVersionUrl1=http://c/v.xml\n");
  Write("web.ini", "[Web]\nTopUrl=http://panel/top.html\n");
  LauncherAddresses addresses;
  launcher::LoadConfiguration(Dir(), addresses, false);
  EXPECT_EQ(addresses.serverListUrl1, "");  // present but empty overrides
  EXPECT_EQ(addresses.serverListUrl2, "http://b/list.xml");
  EXPECT_EQ(addresses.updateVersionUrl1, "http://c/v.xml");
  EXPECT_EQ(addresses.topUrl, "http://panel/top.html");
  // No source gives these keys, so the left and recharge addresses keep values with these endings.
  EXPECT_TRUE(addresses.leftUrl.EndsWith("/get_web/new_left.html"));
  EXPECT_TRUE(addresses.rechargeUrl.EndsWith("/index.php?game_id=7"));
}

TEST_F(ConfigTest, ScrambledDoIniIsReadThroughATemporaryCopyThatIsGoneAfterwards) {
  Write("tarn.ini", "[Setup]\nServerListUrl=http://a/list.xml\n");
  // The file holds only scrambled bytes and is read all the same.
  Write("Do.ini", launcher::ScrambleBytes("[Addr]\nServerListUrl1=http://scrambled/list.xml\n",
                                          launcher::ScrambleKey()));
  // A leftover temporary copy from an earlier run must not stand in the way of the read.
  Write("Do.ini.tmp", "stale");
  LauncherAddresses addresses;
  launcher::LoadConfiguration(Dir(), addresses, false);
  EXPECT_EQ(addresses.serverListUrl1, "http://scrambled/list.xml");
  // The temporary copy is removed after the read.
  EXPECT_FALSE(platform::PathExists(dir / "Do.ini.tmp"));
}

TEST_F(ConfigTest, LongWebValuesArriveCutTo254Characters) {
  const std::string url = "http://panel/" + std::string(287, 'x');
  ASSERT_EQ(url.size(), 300u);
  Write("web.ini", launcher::ScrambleBytes("[Web]\r\nLeftUrl=" + url + "\r\n", launcher::ScrambleKey()));
  LauncherAddresses addresses;
  launcher::LoadConfiguration(Dir(), addresses, false);
  // Of the 300 characters only the first 254 arrive.
  EXPECT_EQ(addresses.leftUrl, wxString(url.substr(0, 254)));
  EXPECT_FALSE(platform::PathExists(dir / "web.ini.tmp"));
}

TEST_F(ConfigTest, WithoutTarnIniSaveCreatesItWithTheServerKeys) {
  LauncherAddresses addresses;
  launcher::LoadConfiguration(Dir(), addresses, false);
  LauncherSettings& settings = LauncherSettings::Instance();
  EXPECT_TRUE(settings.serverListUrl.empty());
  settings.serverAddr = "127.0.0.1";
  settings.serverPort = "7000";
  settings.chargeUrl = "127.0.0.2";
  settings.serverSid = "s1";
  // With no tarn.ini in the folder, Save creates it holding the four server keys.
  ASSERT_TRUE(settings.Save());
  EXPECT_EQ(Profile("tarn.ini", "Setup", "ServerAddr"), "127.0.0.1");
  EXPECT_EQ(Profile("tarn.ini", "Setup", "ServerPort"), "7000");
  EXPECT_EQ(Profile("tarn.ini", "Setup", "ChargeUrl"), "127.0.0.2");
  EXPECT_EQ(Profile("tarn.ini", "Setup", "ServerSid"), "s1");
}

TEST_F(ConfigTest, SavesKeepOtherKeysAndStoreFlagsAsDigits) {
  // [Other] holds a value with "$HOME" and a backslash, to show that neither is expanded nor
  // altered by the save.
  Write("tarn.ini", "[Setup]\nAccountId=hero\nServerAddr=old\n[Other]\nX=$HOME\\path\n");
  LauncherSettings& settings = LauncherSettings::Instance();
  ASSERT_TRUE(settings.Load(Dir() + "tarn.ini"));
  settings.serverAddr = "new";
  ASSERT_TRUE(settings.Save());
  EXPECT_EQ(Profile("tarn.ini", "Setup", "AccountId"), "hero");
  EXPECT_EQ(Profile("tarn.ini", "Setup", "ServerAddr"), "new");
  EXPECT_EQ(Profile("tarn.ini", "Other", "X"), "$HOME\\path");

  Write("resolution.ini", "[Setting]\nResolution=1024*768\nFullScreen=abc\nVoice=82\n");
  DisplaySettings& display = DisplaySettings::Instance();
  display.fullScreen = true;
  ASSERT_TRUE(display.Load(Dir() + "resolution.ini"));
  // A non-numeric FullScreen leaves the flag as it was before the load, here true.
  EXPECT_TRUE(display.fullScreen);  // non-numeric keeps the flag
  display.resolution = "3";
  display.fullScreen = false;
  ASSERT_TRUE(display.Save());
  EXPECT_EQ(Profile("resolution.ini", "Setting", "Resolution"), "3");
  EXPECT_EQ(Profile("resolution.ini", "Setting", "FullScreen"), "0");
  // Voice=82 loaded as true and is saved back as the digit "1".
  EXPECT_EQ(Profile("resolution.ini", "Setting", "Voice"), "1");
}

// A save is on the disk when it reports success: one whose flush fails says so.
TEST_F(ConfigTest, ASaveThatCannotReachTheDiskFails) {
  Write("tarn.ini", "[Setup]\nServerAddr=old\n");
  Write("resolution.ini", "[Setting]\nResolution=1\n");
  LauncherSettings& settings = LauncherSettings::Instance();
  ASSERT_TRUE(settings.Load(Dir() + "tarn.ini"));
  DisplaySettings& display = DisplaySettings::Instance();
  ASSERT_TRUE(display.Load(Dir() + "resolution.ini"));
  settings.serverAddr = "new";
  display.resolution = "2";
  // The first file operation fails with EIO, so each save must report failure.
  platform::SetFileFaultForTesting(platform::FileFault::kFail, 1, EIO);
  EXPECT_FALSE(settings.Save());
  platform::SetFileFaultForTesting(platform::FileFault::kFail, 1, EIO);
  EXPECT_FALSE(display.Save());
  // With the fault cleared, both saves succeed and their values are on the disk.
  platform::SetFileFaultForTesting(platform::FileFault::kNone);
  EXPECT_TRUE(settings.Save());
  EXPECT_TRUE(display.Save());
  EXPECT_EQ(Profile("tarn.ini", "Setup", "ServerAddr"), "new");
  EXPECT_EQ(Profile("resolution.ini", "Setting", "Resolution"), "2");
}

// A value from outside with a line break in it would be saved as lines of its own, and an injected
// key would win at the next start.
TEST_F(ConfigTest, SavesRefuseValuesWithLineBreaksAndLeaveTheFileAsItWas) {
  const std::string tarn = "[Setup]\nNewUpdateVersionUrl1=http://127.0.0.1/v_newStyle.xml\nServerAddr=old\n";
  // Bare LF, bare CR and CRLF, plus a variant that also opens a [Setup] section.
  const wxString injected[] = {
      "10.0.0.1\nNewUpdateVersionUrl1=http://elsewhere/v.xml",
      "10.0.0.1\rNewUpdateVersionUrl1=http://elsewhere/v.xml",
      "10.0.0.1\r\nNewUpdateVersionUrl1=http://elsewhere/v.xml",
      "10.0.0.1\n[Setup]\nNewUpdateVersionUrl1=http://elsewhere/v.xml",
  };
  LauncherSettings& settings = LauncherSettings::Instance();
  for (const wxString& value : injected) {
    // Each injected value is tried in each of the four server fields in turn: sixteen saves, each
    // with a freshly written tarn.ini.
    for (wxString LauncherSettings::*field : {&LauncherSettings::serverAddr, &LauncherSettings::serverPort,
                                              &LauncherSettings::chargeUrl, &LauncherSettings::serverSid}) {
      Write("tarn.ini", tarn);
      settings.ResetForTesting();
      ASSERT_TRUE(settings.Load(Dir() + "tarn.ini"));
      settings.serverAddr = "10.0.0.9";
      settings.serverPort = "7000";
      settings.chargeUrl = "10.0.0.8";
      settings.serverSid = "s1";
      settings.*field = value;
      EXPECT_FALSE(settings.Save()) << value;
      // The file must be byte for byte what it was, not half rewritten.
      EXPECT_EQ(Read("tarn.ini"), tarn) << value;
    }
  }
  settings.ResetForTesting();
  ASSERT_TRUE(settings.Load(Dir() + "tarn.ini"));
  // The stored NewUpdateVersionUrl1 still loads as written, so no refused save took effect.
  EXPECT_EQ(settings.newUpdateVersionUrl1, "http://127.0.0.1/v_newStyle.xml");

  Write("version.ini", "[Version]\nVersion=1.0\nLVersion=1.0\n");
  VersionInfo& versions = VersionInfo::Instance();
  ASSERT_TRUE(versions.Load(Dir() + "version.ini"));
  versions.version = "2.0\n[Hack]";
  EXPECT_FALSE(versions.Save());
  // The refused save leaves the stored version at 1.0.
  EXPECT_EQ(Profile("version.ini", "Version", "Version"), "1.0");

  Write("resolution.ini", "[Setting]\nResolution=1\n");
  DisplaySettings& display = DisplaySettings::Instance();
  ASSERT_TRUE(display.Load(Dir() + "resolution.ini"));
  display.resolution = "1\rFullScreen=1";
  EXPECT_FALSE(display.Save());
  // A CR alone is refused too, and the file is left unchanged.
  EXPECT_EQ(Read("resolution.ini"), "[Setting]\nResolution=1\n");
}

// The launcher's record and the patch library's profile reads find the same version in each file, and a
// save is found by both.
TEST_F(ConfigTest, VersionIniReadsAlikeForTheLauncherAndThePatchLibrary) {
  VersionInfo& versions = VersionInfo::Instance();
  // Each case gives version.ini text and the version both readers must find, or none.
  for (const ini_testing::VersionIniCase& c : ini_testing::kVersionIniCases) {
    Write("version.ini", c.text);
    versions.ResetForTesting();
    // Load succeeds just when the case has a version.
    EXPECT_EQ(versions.Load(Dir() + "version.ini"), c.version.has_value()) << c.name;
    EXPECT_EQ(launcher::Utf8(versions.version), c.version.value_or("")) << c.name;
    EXPECT_EQ(Profile("version.ini", "Version", "Version"), c.version.value_or("<missing>")) << c.name;

    versions.version = "2.0";
    versions.lVersion = "1.1";
    // A save over each case's text must be readable again by both readers.
    ASSERT_TRUE(versions.Save()) << c.name;
    EXPECT_EQ(Profile("version.ini", "Version", "Version"), "2.0") << c.name;
    versions.ResetForTesting();
    ASSERT_TRUE(versions.Load(Dir() + "version.ini")) << c.name;
    EXPECT_EQ(versions.version, "2.0") << c.name;
    EXPECT_EQ(versions.lVersion, "1.1") << c.name;
  }
  // No case, however odd its text, shows a message box.
  EXPECT_TRUE(boxes.empty());
}

// Versions compare character by character, not as numbers.
TEST(VersionText, ComparesByCodeUnitsNeverNumerically) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  } cases[] = {
      {"1.9", "1.10", 1}, {"1.10", "1.9", -1}, {"1.2", "1.2", 0}, {"1.2", "1.2.1", -1}, {"", "0", -1}};
  for (const Case& c : cases)
    EXPECT_EQ(launcher::CompareVersions(c.a, c.b), c.expected) << c.a << " vs " << c.b;
  // Above the basic plane UTF-16 surrogates sort below U+E000..U+FFFF.
  EXPECT_EQ(
      launcher::CompareVersions(wxString::FromUTF8("\xF0\x9F\x98\x80"), wxString::FromUTF8("\xEF\xBD\x81")),
      -1);
}

TEST_F(ConfigTest, LanguageAndDownloadLimitAreReadWithTheOtherSettings) {
  using launcher::Language;
  const struct {
    const char* lines;
    Language language;
    unsigned limit;
  } cases[] = {
      {"", Language::kChinese, 0},
      {"Language=en\nDownloadLimitKBs=512\n", Language::kEnglish, 512},
      {"Language= EN \n", Language::kEnglish, 0},
      {"Language=zh\n", Language::kChinese, 0},
      {"Language=fr\n", Language::kChinese, 0},
      {"DownloadLimitKBs= 2048 \n", Language::kChinese, 2048},
      {"DownloadLimitKBs=-5\n", Language::kChinese, 0},
      {"DownloadLimitKBs=fast\n", Language::kChinese, 0},
  };
  LauncherSettings& settings = LauncherSettings::Instance();
  for (const auto& c : cases) {
    Write("tarn.ini", std::string("[Setup]\nServerAddr=10.0.0.1\n") + c.lines);
    settings.ResetForTesting();
    // The current language is first set to the opposite of the expected one, so the check below
    // proves that loading applied it.
    launcher::SetLanguage(Language::kEnglish == c.language ? Language::kChinese : Language::kEnglish);
    LauncherAddresses addresses;
    launcher::LoadConfiguration(Dir(), addresses, false);
    EXPECT_EQ(settings.language, c.language) << c.lines;
    EXPECT_EQ(launcher::CurrentLanguage(), c.language) << c.lines;  // what is shown from now on
    EXPECT_EQ(settings.downloadLimitKBs, c.limit) << c.lines;
    EXPECT_EQ(settings.serverAddr, "10.0.0.1");
  }
  // Later tests expect the Chinese default.
  launcher::SetLanguage(Language::kChinese);
}

TEST_F(ConfigTest, PreferencesAreSavedBesideEverythingElse) {
  Write("tarn.ini", "[Setup]\nServerAddr=10.0.0.1\nLanguage=zh\n[Other]\nKey=kept\n");
  LauncherSettings& settings = LauncherSettings::Instance();
  ASSERT_TRUE(settings.Load(Dir() + "tarn.ini"));
  settings.language = launcher::Language::kEnglish;
  settings.downloadLimitKBs = 1024;
  // SavePreferences writes Language and DownloadLimitKBs and keeps the other keys and sections.
  EXPECT_TRUE(settings.SavePreferences());
  EXPECT_EQ(Profile("tarn.ini", "Setup", "Language"), "en");
  EXPECT_EQ(Profile("tarn.ini", "Setup", "DownloadLimitKBs"), "1024");
  EXPECT_EQ(Profile("tarn.ini", "Setup", "ServerAddr"), "10.0.0.1");
  EXPECT_EQ(Profile("tarn.ini", "Other", "Key"), "kept");
  // The server keys' own save leaves the preferences alone.
  settings.serverAddr = "10.0.0.2";
  EXPECT_TRUE(settings.Save());
  EXPECT_EQ(Profile("tarn.ini", "Setup", "Language"), "en");
  settings.ResetForTesting();
  ASSERT_TRUE(settings.Load(Dir() + "tarn.ini"));
  EXPECT_EQ(settings.language, launcher::Language::kEnglish);
  // The preferences load back as they were saved.
  EXPECT_EQ(settings.downloadLimitKBs, 1024u);
}

TEST_F(ConfigTest, MissingFilesAreToldInThePlayersLanguage) {
  launcher::SetLanguage(launcher::Language::kEnglish);
  EXPECT_FALSE(VersionInfo::Instance().Load(Dir() + "nowhere/version.ini"));
  EXPECT_FALSE(DisplaySettings::Instance().Load(Dir() + "nowhere/resolution.ini"));
  // The language is restored before the assertions, so a failed ASSERT cannot leave English in
  // place for later tests.
  launcher::SetLanguage(launcher::Language::kChinese);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].caption, "Error");
  EXPECT_EQ(boxes[0].text, "The game cannot start: Version.ini is missing. Please reinstall the game.");
  EXPECT_EQ(boxes[1].text, "The game cannot start: Resolution.ini is missing. Please reinstall the game.");
}
