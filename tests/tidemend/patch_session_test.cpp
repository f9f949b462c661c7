#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/download/backoff.h"
#include "common/trust/digest_stream.h"
#include "common/trust/signature.h"
#include "notification_log.h"
#include "platform/platform.h"
#include "support/fault_server.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"
#include "tidemend/fetch.h"
#include "tidemend/file_digest.h"
#include "tidemend/library_path.h"
#include "tidemend/live_patch_imp.h"
#include "tidemend/protection_files.h"

using testing_support::LoopbackServer;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;
using tidemend_testing::NotificationLog;
using Lines = std::vector<std::string>;

namespace {

const char kPatchFailed[] = "错误: 下载补丁发生错误";
const char kVersionError[] = "错误: 更新版本发生错误";
const char kHelloMd5[] = "5d41402abc4b2a76b9719d911017c592";

std::wstring Wide(const std::string& text) {
  return wxString::FromUTF8(text).ToStdWstring();
}
std::string Utf8(const wxString& text) {
  return text.utf8_string();
}

std::string Manifest(const std::string& entries) {
  return "<?xml version='1.0'?><manifest>" + entries + "</manifest>";
}
std::string Entry(const std::string& element, const std::string& version, const std::string& content) {
  return "<" + element + "><version value='" + version + "'/>" + content + "</" + element + ">";
}
std::string ClientEntry(const std::string& version, const std::string& content) {
  return Entry("patch", version, content);
}
std::string LauncherEntry(const std::string& version, const std::string& content) {
  return Entry("Launcherpatch", version, content);
}
// A file item; more holds further attributes (local, hash, size).
std::string Item(const std::string& element, const std::string& name, const std::string& url,
                 const std::string& more = "") {
  return "<" + element + " name='" + name + "' url='" + url + "' " + more + "/>";
}
std::string Details(const std::string& name, const std::string& url, const std::string& more = "") {
  return Item("filedetails", name, url, more);
}
std::string Files(const std::string& url) {
  return "<files url='" + url + "'/>";
}

// A patch object in a library folder of its own, with the protection files in place, the current
// folder moved to a scratch folder, and the message boxes recorded.
class PatchSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.running());
    // Ten attempts of a failing address one after the other, without the real pauses between them.
    SetBackoffForTesting(1, 1);
    tidemend::SetLibraryPath(lib / "Tidemend.so");
    WriteFile(lib / "Tidemend.so", "this library");
    for (const char* name : tidemend::kProtectionFiles) WriteFile(lib / name, "guard");
    previousDir = platform::CurrentDir();
    ASSERT_EQ(::chdir(work.path().c_str()), 0);
    platform::SetMessageBoxHandler([this](const platform::MessageBoxRequest& box) {
      boxes.push_back(box.caption + ": " + box.text);
      return platform::kAnswerOk;
    });
    log.Attach(patch);
  }
  void TearDown() override {
    platform::SetMessageBoxHandler(nullptr);
    EXPECT_EQ(::chdir(previousDir.c_str()), 0);
    tidemend::SetLibraryPath("");
    ResetBackoffForTesting();
  }

  // Serves the manifest under /m/ and loads it, so that relative file addresses resolve below /m/.
  bool Load(CLivePatch& object, const std::string& manifest, const std::string& installed = "1.0") {
    server.Serve("/m/manifest.xml", manifest);
    return object.LoadManifest(Wide(server.Url("/m/manifest.xml")).c_str(), Wide(installed).c_str());
  }
  bool Load(const std::string& manifest, const std::string& installed = "1.0") {
    return Load(patch, manifest, installed);
  }
  std::string Status() const { return wxString(patch.m_szStatus).utf8_string(); }

  LoopbackServer server;
  TempDir lib;
  TempDir work;
  std::string previousDir;
  CLivePatchImp patch;
  NotificationLog log{lib.path()};
  Lines boxes;
};

TEST_F(PatchSessionTest, ClientEntriesAreDueWhenTheirTextIsGreaterAndFetchedInDocumentOrder) {
  struct Case {
    const char* installed;
    std::vector<std::string> entries;
    Lines lines;
    const char* reached;
  } cases[] = {
      {"1.9", {"1.10"}, {"end"}, "1.9"},
      {"1.0", {"1.0"}, {"end"}, "1.0"},
      {"1.0",
       {"1.1", "1.2"},
       {"file game/1.1.bin r0", "patch L0 r0", "file game/1.2.bin r0", "patch L0 r0", "end"},
       "1.2"},
      {"1.0",
       {"1.2", "1.1"},
       {"file game/1.2.bin r0", "patch L0 r0", "file game/1.1.bin r0", "patch L0 r0", "end"},
       "1.1"},
  };
  for (const Case& c : cases) {
    std::string entries;
    for (const std::string& v : c.entries) {
      server.Serve("/m/files/" + v + ".bin", "content " + v);
      entries += ClientEntry(v, Details(v + ".bin", "files/" + v + ".bin", "local='game'"));
    }
    CLivePatchImp object;
    NotificationLog notes(lib.path());
    notes.Attach(object);
    ASSERT_TRUE(Load(object, Manifest(entries), c.installed));
    EXPECT_TRUE(object.RunPatches(c.installed, "1.0"));
    EXPECT_EQ(notes.lines, c.lines) << c.installed << " " << c.entries.front();
    EXPECT_EQ(Utf8(object.GetReachedVersion()), c.reached);
  }
  EXPECT_EQ(ReadFile(lib / "game/1.1.bin"), "content 1.1");
  EXPECT_EQ(server.Requests("/m/files/1.10.bin"), 0);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(PatchSessionTest, LauncherEntryIsDueOnlyWhileTheLauncherIsOlderThanTheManifestSays) {
  server.Serve("/m/launcher.bin", "launcher");
  const std::string manifest =
      Manifest(LauncherEntry("1.1", Details("launcher.bin", "launcher.bin", "local='update'")));
  struct Case {
    const char* launcher;
    bool due;
  } cases[] = {{"1.0", true}, {"1.09", true}, {"1.1", false}, {"1.10", false}, {"1.2", false}};
  for (const Case& c : cases) {
    CLivePatchImp object;
    NotificationLog notes(lib.path());
    notes.Attach(object);
    ASSERT_TRUE(Load(object, manifest, "1.0"));
    EXPECT_EQ(Utf8(object.GetLauncherPatchVersion()), "1.1");
    EXPECT_TRUE(object.RunPatches("1.0", c.launcher));
    const Lines expected = c.due ? Lines{"file update/launcher.bin r0", "patch L1 r0", "end"} : Lines{"end"};
    EXPECT_EQ(notes.lines, expected) << c.launcher;
  }
}

TEST_F(PatchSessionTest, ManifestVersionsBaseAddressAndWorkingFile) {
  EXPECT_EQ(Utf8(patch.GetReachedVersion()), "");
  EXPECT_EQ(Utf8(patch.GetPatchVersion()), "");
  EXPECT_EQ(Utf8(patch.GetLauncherPatchVersion()), "");

  // "patch" in any case with an exact "version"; "Launcherpatch" and its "version" in any case.
  ASSERT_TRUE(Load(Manifest(Entry("PATCH", "2.0", "") + Entry("patch", "2.1", "") +
                            "<patch><Version value='9.9'/></patch>" +
                            "<LAUNCHERPATCH><VERSION value='3.0'/></LAUNCHERPATCH>"),
                   "1.5"));
  EXPECT_EQ(Utf8(patch.GetPatchVersion()), "2.1");
  EXPECT_EQ(Utf8(patch.GetLauncherPatchVersion()), "3.0");
  EXPECT_EQ(Utf8(patch.GetReachedVersion()), "1.5");
  EXPECT_EQ(Utf8(patch.m_strBaseUrl), server.Url("/m/"));
  EXPECT_TRUE(platform::DirExists(lib / "data/xxurlw"));
  EXPECT_FALSE(platform::PathExists(lib / "data/xxurlw/test.gps"));

  // A failed load keeps what the last good one read; only the base address follows.
  EXPECT_FALSE(patch.LoadManifest(Wide(server.Url("/other/missing.xml")).c_str(), L"7.0"));
  EXPECT_EQ(server.Requests("/other/missing.xml"), 10);
  EXPECT_EQ(Utf8(patch.GetPatchVersion()), "2.1");
  EXPECT_EQ(Utf8(patch.GetReachedVersion()), "1.5");
  EXPECT_EQ(Utf8(patch.m_strBaseUrl), server.Url("/other/"));
  EXPECT_FALSE(patch.LoadManifest(nullptr, L"7.0"));
  EXPECT_EQ(Utf8(patch.m_strBaseUrl), "");

  // A document that does not parse fails the load and stays on disk.
  server.Serve("/m/broken.xml", "<manifest><patch>");
  EXPECT_FALSE(patch.LoadManifest(Wide(server.Url("/m/broken.xml")).c_str(), L"7.0"));
  EXPECT_EQ(ReadFile(lib / "data/xxurlw/test.gps"), "<manifest><patch>");
  EXPECT_EQ(Utf8(patch.GetPatchVersion()), "2.1");
}

TEST_F(PatchSessionTest, ItemAddressesAndTargets) {
  server.Serve("/m/files/plain.txt", "plain");
  server.Serve("/m/https:files/secure.txt", "appended");
  server.Serve("/elsewhere/far.txt", "far");
  server.Serve("/m/files/ro.txt", "new");
  ASSERT_TRUE(platform::CreateDirs(lib / "sub"));
  WriteFile(lib / "sub/ro.txt", "old");
  ASSERT_TRUE(platform::SetAttributes(lib / "sub/ro.txt", platform::kAttrReadOnly));
  WriteFile(work / "plain.txt", "the player's");
  server.Serve("/m/list.xml",
               "<list>" + Item("item", "plain.txt", "files/plain.txt") +
                   Item("item", "secure.txt", "https:files/secure.txt", "local='sub'") +
                   Item("item", "far.txt", server.Url("/elsewhere/far.txt"), "local='sub\\deeper'") +
                   Item("item", "ro.txt", "files/ro.txt", "local='sub'") + "</list>");
  ASSERT_TRUE(Load(Manifest(ClientEntry("1.1", Files(server.Url("/m/list.xml"))))));
  EXPECT_TRUE(patch.RunPatches("1.0", "1.0"));
  EXPECT_EQ(log.lines, (Lines{"file temp/plain.txt r0", "file sub/secure.txt r0",
                              "file sub/deeper/far.txt r0", "file sub/ro.txt r0", "patch L0 r0", "end"}));
  // Without local the target is in the library's temp area; the current folder is not touched.
  EXPECT_EQ(ReadFile(lib / "temp/plain.txt"), "plain");
  EXPECT_EQ(ReadFile(work / "plain.txt"), "the player's");
  // "https:" is not "http:", so the address was appended to the manifest's folder.
  EXPECT_EQ(ReadFile(lib / "sub/secure.txt"), "appended");
  EXPECT_EQ(ReadFile(lib / "sub/deeper/far.txt"), "far");
  EXPECT_EQ(ReadFile(lib / "sub/ro.txt"), "new");
  EXPECT_EQ(Utf8(patch.GetReachedVersion()), "1.1");
  EXPECT_FALSE(platform::PathExists(lib / "data/xxurlw/test.gps"));
}

TEST_F(PatchSessionTest, AnElementOtherThanItemIsReportedAndTheItemsAfterItAreStillFetched) {
  server.Serve("/m/a.txt", "a");
  server.Serve("/m/b.txt", "b");
  server.Serve("/m/list.xml", "<list><!-- comments are not elements -->" + Item("item", "a.txt", "a.txt") +
                                  "<note text='x'/>" + Item("item", "b.txt", "b.txt") + "</list>");
  ASSERT_TRUE(Load(Manifest(ClientEntry("1.1", Files(server.Url("/m/list.xml"))))));
  EXPECT_TRUE(patch.RunPatches("1.0", "1.0"));
  EXPECT_EQ(boxes, Lines{kVersionError});
  EXPECT_EQ(log.lines, (Lines{"file temp/a.txt r0", "file temp/b.txt r0", "patch L0 r0", "end"}));
  EXPECT_EQ(ReadFile(lib / "temp/b.txt"), "b");
}

TEST_F(PatchSessionTest, AFailedItemEndsTheSessionWithAMessage) {
  server.Serve("/m/list.xml", "<list>" + Item("item", "gone.txt", "gone.txt") + "</list>");
  server.Serve("/m/later.txt", "later");
  const std::string later = ClientEntry("1.2", Details("later.txt", "later.txt"));
  for (const std::string& failing : {ClientEntry("1.1", Details("gone.txt", "gone.txt")),
                                     ClientEntry("1.1", Files(server.Url("/m/list.xml")))}) {
    CLivePatchImp object;
    NotificationLog notes(lib.path());
    notes.Attach(object);
    boxes.clear();
    ASSERT_TRUE(Load(object, Manifest(failing + later)));
    EXPECT_FALSE(object.RunPatches("1.0", "1.0"));
    EXPECT_EQ(boxes, Lines{kPatchFailed});
    EXPECT_EQ(wxString(object.m_szStatus).utf8_string(), "更新版本1.1发生错误");
    EXPECT_TRUE(notes.lines.empty());
    EXPECT_EQ(Utf8(object.GetReachedVersion()), "1.0");
  }
  EXPECT_EQ(server.Requests("/m/gone.txt"), 20);
  EXPECT_EQ(server.Requests("/m/later.txt"), 0);
}

TEST_F(PatchSessionTest, ADigestIsCheckedOnlyWhenGiven) {
  server.Serve("/m/hello.txt", "hello");
  server.Serve("/m/list.xml", "<list>" + Item("item", "a.txt", "hello.txt") +
                                  Item("item", "b.txt", "hello.txt",
                                       "hash='" + std::string("5D41402ABC4B2A76B9719D911017C592") + "'") +
                                  "</list>");
  ASSERT_TRUE(Load(Manifest(ClientEntry("1.1", Files(server.Url("/m/list.xml"))))));
  EXPECT_TRUE(patch.RunPatches("1.0", "1.0"));
  EXPECT_EQ(log.lines, (Lines{"file temp/a.txt r0", "file temp/b.txt r0", "patch L0 r0", "end"}));
}

// A file that does not match its digest is not installed, the player is told, and the session ends
// for the launcher to report it; the process goes on, so the installed game can still be played.
TEST_F(PatchSessionTest, AWrongDigestFailsThePatchAfterTheMessageAndNamesBothDigests) {
  server.Serve("/m/hello.txt", "hello");
  const std::string wrong = std::string(kHelloMd5).replace(0, 1, "0");
  const std::string tooLong = std::string(kHelloMd5) + "00";
  for (const std::string& hash : {wrong, tooLong}) {
    SCOPED_TRACE(hash);
    boxes.clear();
    log.lines.clear();
    ASSERT_TRUE(Load(Manifest(ClientEntry("1.1", Details("a.txt", "hello.txt", "hash='" + hash + "'")))));
    EXPECT_FALSE(patch.RunPatches("1.0", "1.0"));
    EXPECT_EQ(boxes, Lines{"错误: 更新资源包校验出错，请重新下载客户端安装包"});
    EXPECT_TRUE(log.lines.empty());
    const std::wstring status(patch.m_szStatus);
    EXPECT_EQ(status.rfind(kRefusedStatusPrefix, 0), 0u);
    const std::string text(wxString(status).utf8_str());
    EXPECT_NE(text.find(kHelloMd5), std::string::npos) << text;
    EXPECT_NE(text.find(hash), std::string::npos) << text;
    EXPECT_FALSE(platform::PathExists(lib / "temp/a.txt"));
  }
}

TEST_F(PatchSessionTest, BaseInstallationForAClientWithoutContent) {
  server.Serve("/m/base.bin", "base");
  server.Serve("/m/launcher.bin", "launcher");
  server.Serve("/m/base.xml", "<list>" + Item("item", "base.bin", "base.bin", "local='game'") + "</list>");
  const std::string tail = ClientEntry("2.0", "") +
                           LauncherEntry("1.0", Details("launcher.bin", "launcher.bin", "local='update'"));
  const std::string baseFiles = "<base>" + Files(server.Url("/m/base.xml")) + "</base>";
  const std::string baseDetails = "<base>" + Details("base.bin", "base.bin", "local='game'") + "</base>";
  struct Case {
    const char* what;
    std::string manifest;
    const char* launcher;
    bool result;
    Lines lines;
    const char* reached;
  } cases[] = {
      {"no base entry", Manifest(tail), "1.0", true, {"end"}, "0.0"},
      {"file list",
       Manifest(baseFiles + tail),
       "1.0",
       true,
       {"file game/base.bin r0", "patch L0 r0", "end"},
       "2.0"},
      {"single file",
       Manifest(baseDetails + tail),
       "1.0",
       true,
       {"file game/base.bin r0", "patch L0 r0", "end"},
       "2.0"},
      {"neither",
       Manifest("<base><other/>" + Files(server.Url("/m/base.xml")) + "</base>" + tail),
       "1.0",
       false,
       {},
       "0.0"},
      {"empty base", Manifest("<base/>" + tail), "1.0", false, {}, "0.0"},
      {"not first", Manifest(tail + baseFiles), "1.0", true, {"end"}, "0.0"},
      {"launcher catches up first",
       Manifest(baseFiles + tail),
       "0.9",
       true,
       {"file update/launcher.bin r0", "patch L1 r0", "file game/base.bin r0", "patch L0 r0", "end"},
       "2.0"},
  };
  for (const Case& c : cases) {
    CLivePatchImp object;
    NotificationLog notes(lib.path());
    notes.Attach(object);
    ASSERT_TRUE(Load(object, c.manifest, "0.0"));
    EXPECT_EQ(object.RunPatches("0.0", c.launcher), c.result) << c.what;
    EXPECT_EQ(notes.lines, c.lines) << c.what;
    EXPECT_EQ(Utf8(object.GetReachedVersion()), c.reached) << c.what;
  }
  EXPECT_TRUE(boxes.empty());
}

TEST_F(PatchSessionTest, AMissingProtectionFileFetchesTheLauncherPatchAgainAsARepair) {
  server.Serve("/m/launcher.bin", "launcher");
  ASSERT_TRUE(platform::RemoveFile(lib / tidemend::kProtectionService));
  ASSERT_TRUE(Load(Manifest("<Launcherpatch/>" +
                            LauncherEntry("1.1", Details("launcher.bin", "launcher.bin", "local='update'")) +
                            LauncherEntry("1.0", Details("other.bin", "other.bin")))));
  EXPECT_TRUE(patch.RunPatches("1.0", "1.1"));
  EXPECT_EQ(log.lines, (Lines{"file update/launcher.bin r1", "patch L1 r1", "end"}));
  EXPECT_EQ(server.Requests("/m/other.bin"), 0);
}

TEST_F(PatchSessionTest, ASessionWithoutACallbackStillFetches) {
  server.Serve("/m/a.txt", "a");
  CLivePatchImp object;
  ASSERT_TRUE(Load(object, Manifest(ClientEntry("1.1", Details("a.txt", "a.txt")))));
  EXPECT_TRUE(object.RunPatches("1.0", "1.0"));
  EXPECT_EQ(ReadFile(lib / "temp/a.txt"), "a");
  EXPECT_EQ(Utf8(object.GetReachedVersion()), "1.1");
}

TEST_F(PatchSessionTest, ReleaseLeavesNothingToRun) {
  ASSERT_TRUE(Load(Manifest(ClientEntry("1.1", Details("a.txt", "a.txt"))), "1.0"));
  patch.Release();
  EXPECT_TRUE(patch.RunPatches("1.0", "1.0"));
  EXPECT_TRUE(log.lines.empty());
  EXPECT_EQ(Utf8(patch.GetPatchVersion()), "1.1");
  EXPECT_EQ(server.Requests("/m/a.txt"), 0);
}

TEST_F(PatchSessionTest, NamesThatWouldLeaveTheirFolderAreRefused) {
  server.Serve("/m/evil.txt", "evil");
  struct Case {
    const char* name;
    const char* local;
  } cases[] = {
      {"../escape.txt", ""},   {"..\\escape.txt", "game"},     {"game/../../escape.txt", ""},
      {"x.txt", "../outside"}, {"x.txt", "game\\..\\..\\out"}, {"/tmp/tarn-escape.txt", ""},
      {"x.txt", "/tmp"},       {"x.txt", "C:\\Windows"},
  };
  for (const Case& c : cases) {
    CLivePatchImp object;
    boxes.clear();
    const std::string local = c.local[0] ? std::string("local='") + c.local + "'" : std::string();
    ASSERT_TRUE(Load(object, Manifest(ClientEntry("1.1", Details(c.name, "evil.txt", local)))));
    EXPECT_FALSE(object.RunPatches("1.0", "1.0")) << c.name << " in " << c.local;
    EXPECT_EQ(boxes, Lines{kPatchFailed}) << c.name << " in " << c.local;
  }
  EXPECT_EQ(server.Requests("/m/evil.txt"), 0);
  EXPECT_FALSE(platform::PathExists("/tmp/tarn-escape.txt"));
  EXPECT_FALSE(platform::PathExists("/tmp/x.txt") && ReadFile("/tmp/x.txt") == "evil");
}

TEST_F(PatchSessionTest, TheStatusTextIsCutToItsBufferButTheFileNotificationCarriesTheWholePath) {
  server.Serve("/m/a.txt", "a");
  const std::string part(100, 'd');
  const std::string local = part + "/" + part + "/" + part + "/" + part;
  ASSERT_TRUE(Load(Manifest(ClientEntry("1.1", Details("a.txt", "a.txt", "local='" + local + "'")))));
  EXPECT_TRUE(patch.RunPatches("1.0", "1.0"));
  const std::string target = lib.path() + local + "/a.txt";
  ASSERT_GT(target.size(), 400u);
  EXPECT_EQ(Status(), target.substr(0, kLivePatchStatusChars - 1));
  EXPECT_EQ(ReadFile(target), "a");
  ASSERT_FALSE(log.lines.empty());
  EXPECT_EQ(log.lines[0], "file " + local + "/a.txt r0");
}

TEST_F(PatchSessionTest, TheAnnouncedSizeFollowsTheSizeAttribute) {
  server.Serve("/m/a.txt", "a");
  server.Serve("/m/list.xml", "<list>" + Item("item", "1.txt", "a.txt", "size='1234abc'") +
                                  Item("item", "2.txt", "a.txt") +
                                  Item("item", "3.txt", "a.txt", "size='none'") + "</list>");
  ASSERT_TRUE(Load(Manifest(ClientEntry("1.1", Files(server.Url("/m/list.xml"))))));
  EXPECT_EQ(patch.GetFileSize(), 0);
  EXPECT_TRUE(patch.RunPatches("1.0", "1.0"));
  EXPECT_EQ(log.fileSizes, (std::vector<long>{1234, 1234, 0}));
}

TEST_F(PatchSessionTest, CheckSelfFetchesANewCopyOnlyWhenTheLibraryDiffers) {
  const std::string newLibrary = "new library";
  const char kNewMd5[] = "878d18a4b2f46ebdba6924d01e508474";
  server.Serve("/dl/Tidemend.so", newLibrary);
  const std::string own = "hash='" + tidemend::FileDigest(lib / "Tidemend.so") + "'";
  const std::string url = "url='" + server.Url("/dl/Tidemend.so") + "'";
  const std::string fresh = std::string("hash='") + kNewMd5 + "'";
  ASSERT_TRUE(platform::CreateDirs(work / "present"));
  struct Case {
    const char* what;
    std::string entry;
    bool result;
  } cases[] = {
      {"no entry", "<tidemend " + fresh + " local='Tidemend.so' " + url + "/>", false},
      {"no hash", "<Tidemend local='Tidemend.so' " + url + "/>", false},
      {"same file", "<Tidemend " + own + " local='Tidemend.so' " + url + "/>", false},
      {"no url", "<Tidemend " + fresh + " local='Tidemend.so'/>", false},
      {"folder missing here", "<Tidemend " + fresh + " local='absent/Tidemend.so' " + url + "/>", false},
      {"escaping", "<Tidemend " + fresh + " local='../Tidemend.so' " + url + "/>", false},
      {"into a folder", "<Tidemend " + fresh + " local='present\\Tidemend.so' " + url + "/>", true},
      {"new copy", "<Tidemend " + fresh + " local='Tidemend.so' " + url + "/>", true},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Load(Manifest(c.entry)));
    EXPECT_EQ(patch.CheckSelf(), c.result) << c.what;
  }
  EXPECT_EQ(log.lines, (Lines{"file present/Tidemend.so r0", "file Tidemend.so r0"}));
  EXPECT_EQ(ReadFile(lib / "Tidemend.so"), newLibrary);
  EXPECT_EQ(server.Requests("/dl/Tidemend.so"), 2);
}

int g_progressCalls = 0;
double g_largestTotal = 0;
int StopTransfer(void*, double, double, double, double) {
  ++g_progressCalls;
  return 1;
}
int WatchTotals(void*, double total, double, double, double) {
  ++g_progressCalls;
  if (total > g_largestTotal) g_largestTotal = total;
  return 0;
}

std::string Nested(int depth) {
  std::string xml;
  for (int i = 0; i < depth; ++i) xml += "<a>";
  return xml;
}

TEST_F(PatchSessionTest, DocumentsNestedTooDeepAreParseFailures) {
  EXPECT_FALSE(Load(Nested(1000000)));
  server.Serve("/m/list.xml", "<list>" + Nested(1000) + "</list>");
  ASSERT_TRUE(Load(Manifest(ClientEntry("1.1", Files(server.Url("/m/list.xml"))))));
  EXPECT_FALSE(patch.RunPatches("1.0", "1.0"));
  EXPECT_TRUE(log.lines.empty());
}

TEST_F(PatchSessionTest, TheSizeAttributeIsTheMostAFileMayBring) {
  server.Serve("/m/hello.txt", "hello");
  struct Case {
    const char* size;
    bool fetched;
  } cases[] = {{"size='5'", true}, {"size='4'", false}, {"size='none'", true}, {"", true}};
  for (const Case& c : cases) {
    boxes.clear();
    ASSERT_TRUE(Load(Manifest(ClientEntry("1.1", Details("hello.txt", "hello.txt", c.size)))));
    EXPECT_EQ(patch.RunPatches("1.0", "1.0"), c.fetched) << c.size;
    EXPECT_EQ(boxes.empty(), c.fetched) << c.size;
  }
}

TEST_F(PatchSessionTest, DocumentsAreCutOffAtTheirLimit) {
  testing_support::FaultServer faults;
  ASSERT_TRUE(faults.running());
  faults.Set("/endless.xml", {testing_support::Fault::kEndless, "", 0});
  EXPECT_FALSE(patch.LoadManifest(Wide(faults.Url("/endless.xml")).c_str(), L"1.0"));
  EXPECT_EQ(faults.Requests("/endless.xml"), tidemend::kDownloadAttempts);
  EXPECT_LE(platform::FileSize(lib / "data/xxurlw/test.gps").value_or(0),
            static_cast<std::uint64_t>(kDocumentByteLimit));
}

// What the progress function is handed while the files of a session arrive: the session's extent.
std::vector<LivePatchProgress> g_sessionSeen;
int WatchSession(void* data, double, double, double, double) {
  if (data) g_sessionSeen.push_back(*static_cast<const LivePatchProgress*>(data));
  return 0;
}

// The player sees the whole update's extent from its first file: the lists of later entries are read
// ahead, and every file has its number among all of them.
TEST_F(PatchSessionTest, TheProgressFunctionSeesTheWholeSession) {
  server.Serve("/m/a.bin", std::string(1000, 'a'));
  server.Serve("/m/b.bin", std::string(2000, 'b'));
  server.Serve("/m/c.bin", std::string(3000, 'c'));
  server.Serve("/m/list.xml", "<list>" + Item("item", "b.bin", "b.bin", "size='2000'") +
                                  Item("item", "c.bin", "c.bin", "size='3000'") + "</list>");
  ASSERT_TRUE(Load(Manifest(ClientEntry("1.1", Details("a.bin", "a.bin", "size='1000'")) +
                            ClientEntry("1.2", Files(server.Url("/m/list.xml"))))));
  g_sessionSeen.clear();
  patch.m_pfnProgress = &WatchSession;
  EXPECT_TRUE(patch.RunPatches("1.0", "1.0"));
  ASSERT_FALSE(g_sessionSeen.empty());
  int lastFile = 0;
  for (const LivePatchProgress& p : g_sessionSeen) {
    EXPECT_EQ(p.fileCount, 3);
    EXPECT_EQ(p.totalBytes, 6000);
    EXPECT_GE(p.fileNumber, lastFile);
    lastFile = p.fileNumber;
    const double before[] = {0, 0, 1000, 3000};
    EXPECT_EQ(p.doneBytes, before[p.fileNumber]);
  }
  EXPECT_EQ(lastFile, 3);
  // The list was read once, ahead of the first package.
  EXPECT_EQ(server.Requests("/m/list.xml"), 1);
}

// The caller's progress function sees every transfer, documents included, but the totals of files only;
// once it asks to stop, nothing is tried again and the player gets no message.
TEST_F(PatchSessionTest, ACancelledTransferEndsQuietlyWithoutAnotherAttempt) {
  testing_support::FaultServer faults;
  ASSERT_TRUE(faults.running());
  server.Serve("/m/big.bin", std::string(300000, 'x'));
  g_progressCalls = 0;
  g_largestTotal = 0;
  patch.m_pfnProgress = &WatchTotals;
  ASSERT_TRUE(Load(Manifest(ClientEntry("1.1", Details("big.bin", "big.bin")))));
  EXPECT_GT(g_progressCalls, 0);
  EXPECT_EQ(g_largestTotal, 0);
  EXPECT_TRUE(patch.RunPatches("1.0", "1.0"));
  EXPECT_EQ(g_largestTotal, 300000);

  faults.Set("/stall.bin", {testing_support::Fault::kStallAfterHeaders, "never", 0});
  faults.Set("/stall.xml", {testing_support::Fault::kStallAfterHeaders, "never", 0});
  const std::string stalled = faults.Url("/stall.bin");
  for (const std::string& entry :
       {ClientEntry("1.2", Details("s.bin", stalled)), ClientEntry("1.2", Files(faults.Url("/stall.xml")))}) {
    boxes.clear();
    patch.m_pfnProgress = &WatchTotals;
    ASSERT_TRUE(Load(Manifest(entry)));
    patch.m_pfnProgress = &StopTransfer;
    g_progressCalls = 0;
    EXPECT_FALSE(patch.RunPatches("1.0", "1.0"));
    EXPECT_EQ(g_progressCalls, 1);  // one attempt, ended at its first report
    EXPECT_TRUE(boxes.empty());
  }
  g_progressCalls = 0;
  EXPECT_FALSE(patch.LoadManifest(Wide(faults.Url("/stall.xml")).c_str(), L"1.0"));
  EXPECT_EQ(g_progressCalls, 1);
}

// A body that is not the same byte throughout, so that a piece in the wrong place shows.
std::string Package(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 1000) & 0xFF);
  return bytes;
}
std::string Md5Of(const std::string& bytes) {
  tidemend::Md5Stream digest;
  digest.Add(bytes.data(), bytes.size());
  return digest.Hex();
}

TEST_F(PatchSessionTest, ABrokenDownloadGoesOnWhereItStoppedAndAServerWithoutRangesStartsAgain) {
  const std::string body = Package(200000);
  struct Case {
    bool ranges;
    bool hash;
    size_t sent;  // what the server had to send in all
  } cases[] = {{true, true, 200000}, {true, false, 200000}, {false, true, 270000}};
  int n = 0;
  for (const Case& c : cases) {
    const std::string path = "/m/c" + std::to_string(++n) + ".upd";
    testing_support::Answer answer;
    answer.body = body;
    answer.ranges = c.ranges;
    answer.cutFirst = 1;
    answer.cutAt = 70000;
    server.Set(path, answer);
    const std::string more = "local='temp'" + (c.hash ? " hash='" + Md5Of(body) + "'" : std::string());
    CLivePatchImp object;
    NotificationLog notes(lib.path());
    notes.Attach(object);
    ASSERT_TRUE(Load(object, Manifest(ClientEntry("1.1", Details("c.upd", path.substr(3), more)))));
    EXPECT_TRUE(object.RunPatches("1.0", "1.0")) << path;
    EXPECT_EQ(notes.lines, (Lines{"file temp/c.upd r0", "patch L0 r0", "end"})) << path;
    EXPECT_TRUE(ReadFile(lib / "temp/c.upd") == body) << path;
    EXPECT_EQ(server.RangesAsked(path), (Lines{"", "bytes=70000-"})) << path;
    EXPECT_EQ(server.BytesSent(path), c.sent) << path;
    EXPECT_FALSE(platform::PathExists(lib / "data/partial")) << path;
  }
  EXPECT_TRUE(boxes.empty());
}

// A session that gave up keeps what it got; the next one asks only for the rest, and checks the digest
// over the whole file. A part that no longer matches is fetched again from its first byte.
TEST_F(PatchSessionTest, ADownloadThatASessionGaveUpGoesOnInTheNext) {
  const std::string body = Package(600000);
  for (const bool spoilt : {false, true}) {
    // Requests are counted per address, so each round has its own.
    const std::string name = spoilt ? "spoilt.upd" : "c.upd";
    const std::string path = "/m/" + name;
    const std::string manifest =
        Manifest(ClientEntry("1.1", Details("c.upd", name, "local='temp' hash='" + Md5Of(body) + "'")));
    testing_support::Answer answer;
    answer.body = body;
    answer.ranges = true;
    answer.cutFirst = 10;  // every attempt of the first session breaks off
    answer.cutAt = 50000;
    server.Set(path, answer);
    boxes.clear();
    {
      CLivePatchImp first;
      ASSERT_TRUE(Load(first, manifest));
      EXPECT_FALSE(first.RunPatches("1.0", "1.0"));
    }
    EXPECT_EQ(boxes, Lines{kPatchFailed});
    const auto parts = platform::ListDir(lib / "data/partial").value_or(std::vector<std::string>{});
    ASSERT_EQ(parts.size(), 1u);
    const std::string part = lib / ("data/partial/" + parts[0]);
    EXPECT_EQ(platform::FileSize(part).value_or(0), 500000u);
    if (spoilt) {
      std::string bytes = ReadFile(part);
      bytes[1234] ^= 0x55;
      WriteFile(part, bytes);
    }

    boxes.clear();
    CLivePatchImp second;
    NotificationLog notes(lib.path());
    notes.Attach(second);
    ASSERT_TRUE(Load(second, manifest));
    EXPECT_TRUE(second.RunPatches("1.0", "1.0"));
    EXPECT_EQ(notes.lines, (Lines{"file temp/c.upd r0", "patch L0 r0", "end"}));
    EXPECT_TRUE(ReadFile(lib / "temp/c.upd") == body);
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(platform::PathExists(lib / "data/partial"));
    const Lines asked = server.RangesAsked(path);
    ASSERT_EQ(asked.size(), spoilt ? 12u : 11u);
    EXPECT_EQ(asked[0], "");
    EXPECT_EQ(asked[1], "bytes=50000-");
    EXPECT_EQ(asked[10], "bytes=500000-");
    EXPECT_EQ(asked.back(), spoilt ? "" : "bytes=500000-");
  }
}

// Every file below folder with its content; a link is named, never followed.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string relative = fs::relative(entry.path(), folder).string();
    files[relative] = entry.is_symlink()     ? "link"
                      : entry.is_directory() ? "folder"
                                             : ReadFile(entry.path().string());
  }
  return files;
}

// The library's working folders are its own: one that is a link, or lies behind one, is refused
// before anything is created, written or deleted through it, and the launcher is told at once.
TEST_F(PatchSessionTest, AWorkingFolderThatIsALinkIsRefusedAndNothingOutsideChanges) {
  TempDir outside;
  ASSERT_TRUE(platform::CreateDirs(outside / "partial"));
  ASSERT_TRUE(platform::CreateDirs(outside / "xxurlw"));
  WriteFile(outside / "partial/keep.part", "another program's part");
  WriteFile(outside / "xxurlw/test.gps", "another program's document");
  WriteFile(outside / "keep.txt", "kept");
  const auto before = Snapshot(outside.path());
  server.Serve("/m/a.bin", "a");
  const std::string inGame = ClientEntry("1.1", Details("a.bin", "a.bin", "local='game'"));
  const std::string inTemp = ClientEntry("1.1", Details("a.bin", "a.bin"));
  const std::string withDigest =
      ClientEntry("1.1", Details("a.bin", "a.bin", "local='game' hash='" + Md5Of("a") + "'"));
  const std::string nothingDue = ClientEntry("1.0", Details("a.bin", "a.bin", "local='game'"));
  struct Case {
    const char* link;  // below the library's folder, made a link to the outside folder
    bool afterLoad;    // the link appears between the manifest and the patches
    std::string entry;
  } cases[] = {
      {"data", false, inGame},
      {"data/xxurlw", false, inGame},
      {"data/partial", false, inGame},
      {"data/partial", false, withDigest},
      {"temp", false, inTemp},
      // The clean-up at the end of a session would have emptied the outside folder's partial/.
      {"data", true, nothingDue},
      {"data/partial", true, nothingDue},
      {"data", true, withDigest},
  };
  for (const Case& c : cases) {
    const std::string what = std::string(c.link) + (c.afterLoad ? " after the manifest" : "");
    platform::DeleteTree(lib / "data");
    platform::DeleteTree(lib / "temp");
    ASSERT_TRUE(platform::CreateDirs(lib / "data"));
    const std::string target =
        c.link == std::string("data/partial") ? outside.path() + "partial" : outside.path();
    const auto makeLink = [&] { ASSERT_EQ(::symlink(target.c_str(), (lib / c.link).c_str()), 0) << what; };
    if (c.link == std::string("data")) platform::DeleteTree(lib / "data");
    if (!c.afterLoad) makeLink();
    CLivePatchImp object;
    boxes.clear();
    server.Serve("/m/manifest.xml", Manifest(c.entry));
    const bool loaded = object.LoadManifest(Wide(server.Url("/m/manifest.xml")).c_str(), L"1.0");
    if (c.afterLoad) {
      ASSERT_TRUE(loaded) << what;
      if (c.link == std::string("data")) platform::DeleteTree(lib / "data");
      makeLink();
    }
    const bool ran = loaded && object.RunPatches("1.0", "1.0");
    EXPECT_FALSE(ran) << what;
    const std::string status = wxString(object.m_szStatus).utf8_string();
    EXPECT_EQ(status.rfind("refused: ", 0), 0u) << what << ": " << status;
    EXPECT_NE(status.find("symbolic link " + lib.path() + c.link), std::string::npos)
        << what << ": " << status;
    EXPECT_TRUE(boxes.empty()) << what;
    EXPECT_EQ(Snapshot(outside.path()), before) << what;
    EXPECT_FALSE(platform::PathExists(lib / "game/a.bin")) << what;
    // A session that followed the link may have removed it already.
    platform::RemoveFile(lib / c.link);
  }
  EXPECT_EQ(server.Requests("/m/a.bin"), 0);
}

std::string SignedManifest(const std::string& entries) {
  return "<?xml version='1.0'?><manifest serial='7'>" + entries + "</manifest>";
}

// A file that an item replaces stays as it was until its replacement has arrived whole and verified;
// only then is it replaced, in one step, read-only or not.
TEST_F(PatchSessionTest, AFailedDownloadLeavesTheOldFileAndAGoodOneReplacesIt) {
  const std::optional<trust::KeyPair> key = trust::GenerateKeyPair();
  ASSERT_TRUE(key.has_value());
  const std::string keyLine = trust::Base64Encode(key->publicKey.data(), key->publicKey.size());
  const std::string fresh = "the new bytes";
  const std::string forged = "the bad bytes";  // the same size, other bytes
  const std::string pins =
      "sha256='" + trust::Sha256Hex(fresh) + "' size='" + std::to_string(fresh.size()) + "'";
  server.Serve("/m/good.bin", fresh);
  server.Serve("/m/forged.bin", forged);
  // Every attempt gets the first bytes, and then the connection closes short of the announced length.
  testing_support::FaultServer faults;
  ASSERT_TRUE(faults.running());
  faults.Set("/dropped.bin", {testing_support::Fault::kShortBody, "the new", 0});
  const std::string droppedUrl = faults.Url("/dropped.bin");

  struct Target {
    const char* what;
    const char* local;
    const char* name;
    bool readOnly;
  } targets[] = {
      {"a game file", "game", "pack.dat", false},
      {"version.ini", ".", "version.ini", false},
      {"tarn.ini", ".", "tarn.ini", false},
      {"a read-only file", "game", "locked.dat", true},
  };
  enum class Result { kKept, kKeptRefused, kReplaced };
  struct Download {
    const char* what;
    std::string url;
    bool signedRelease;
    Result result;
  } downloads[] = {
      {"missing (404)", "gone.bin", false, Result::kKept},
      {"dropped connection", droppedUrl, false, Result::kKept},
      {"missing in a signed release", "gone.bin", true, Result::kKept},
      {"not the signed bytes", "forged.bin", true, Result::kKeptRefused},
      {"good", "good.bin", false, Result::kReplaced},
      {"good and signed", "good.bin", true, Result::kReplaced},
  };
  for (const Target& t : targets) {
    for (const Download& d : downloads) {
      const std::string what = std::string(t.what) + ", " + d.what;
      const std::string target = lib.path() + t.local + "/" + t.name;
      ASSERT_TRUE(platform::CreateDirs(lib.path() + t.local));
      // The serial the signed release carries is the one this folder already accepted, so version.ini
      // has no reason to change but the file itself.
      const std::string old =
          std::string("[Version]\r\nVersion=1.0\r\nSerial=7\r\n; the old ") + t.name + "\r\n";
      if (platform::PathExists(target)) platform::SetAttributes(target, 0);
      WriteFile(target, old);
      if (t.readOnly) {
        ASSERT_TRUE(platform::SetAttributes(target, platform::kAttrReadOnly));
      }
      if (d.signedRelease) {
        WriteFile(lib / "update-keys.txt", keyLine + "\n");
      } else {
        platform::RemoveFile(lib / "update-keys.txt");
      }
      // An unsigned item announces no size either, so that a dropped connection is what fails it.
      const std::string item =
          Details(t.name, d.url, std::string("local='") + t.local + "' " + (d.signedRelease ? pins : ""));
      const std::string manifest = SignedManifest(ClientEntry("1.1", item));
      server.Serve(
          "/m/manifest.xml.sig",
          trust::SignDocument(key->privatePem, trust::DocumentKind::kManifest, manifest).value_or(""));

      CLivePatchImp object;
      boxes.clear();
      server.Serve("/m/manifest.xml", manifest);
      ASSERT_TRUE(object.LoadManifest(Wide(server.Url("/m/manifest.xml")).c_str(), L"1.0")) << what;
      EXPECT_EQ(object.RunPatches("1.0", "1.0"), d.result == Result::kReplaced) << what;
      const std::string status = wxString(object.m_szStatus).utf8_string();
      if (d.result == Result::kReplaced) {
        EXPECT_TRUE(ReadFile(target) == fresh) << what;
        EXPECT_FALSE(platform::GetAttributes(target) & platform::kAttrReadOnly) << what;
        EXPECT_TRUE(boxes.empty()) << what;
      } else {
        EXPECT_TRUE(ReadFile(target) == old) << what;
        EXPECT_EQ((platform::GetAttributes(target) & platform::kAttrReadOnly) != 0, t.readOnly) << what;
        EXPECT_EQ(status.rfind("refused: ", 0) == 0, d.result == Result::kKeptRefused)
            << what << ": " << status;
        EXPECT_EQ(boxes, d.result == Result::kKept ? Lines{kPatchFailed} : Lines{}) << what;
      }
      EXPECT_FALSE(platform::PathExists(platform::TempNameFor(target))) << what;
    }
  }
  platform::RemoveFile(lib / "update-keys.txt");
}

// A target that cannot be replaced fails its patch, and nothing of it changes.
TEST_F(PatchSessionTest, ATargetThatCannotBeReplacedFailsItsPatch) {
  server.Serve("/m/a.bin", "a");
  ASSERT_TRUE(platform::CreateDirs(lib / "game/a.bin"));
  WriteFile(lib / "game/a.bin/inside.txt", "inside");
  ASSERT_TRUE(Load(Manifest(ClientEntry("1.1", Details("a.bin", "a.bin", "local='game'")))));
  EXPECT_FALSE(patch.RunPatches("1.0", "1.0"));
  EXPECT_EQ(boxes, Lines{kPatchFailed});
  EXPECT_EQ(ReadFile(lib / "game/a.bin/inside.txt"), "inside");
  EXPECT_TRUE(log.lines.empty());
}

std::uint64_t g_waitsBefore = 0;
// Asks to stop once a pause between two attempts has begun, never during a transfer.
int StopInThePause(void*, double, double, double, double) {
  return RetryWaitsForTesting() > g_waitsBefore ? 1 : 0;
}

// Between the attempts of one document or file the pauses grow, and the caller's progress function
// ends a pause as it ends a transfer.
TEST_F(PatchSessionTest, RetriesOfOneAddressPauseLongerEachTimeAndAStopEndsThePause) {
  SetBackoffForTesting(20, 160);
  for (const bool resuming : {false, true}) {
    const std::string path = resuming ? "/m/file.bin" : "/m/document.xml";
    tidemend::Transfer transfer;
    const std::string local = lib / "download.bin";
    const bool fetched =
        resuming ? tidemend::DownloadResuming(wxString::FromUTF8(server.Url(path)), local, transfer, {}, 0)
                 : tidemend::DownloadWithRetries(wxString::FromUTF8(server.Url(path)), local, transfer);
    EXPECT_FALSE(fetched) << path;
    const auto times = server.RequestTimes(path);
    ASSERT_EQ(times.size(), static_cast<std::size_t>(tidemend::kDownloadAttempts)) << path;
    // Each pause is at least three quarters of its nominal length: 20, 40, 80, then the cap of 160 ms.
    std::uint32_t nominal = 20;
    for (std::size_t i = 1; i < times.size(); ++i) {
      EXPECT_GE(times[i] - times[i - 1], std::chrono::milliseconds(nominal * 3 / 4))
          << path << " pause " << i;
      nominal = std::min<std::uint32_t>(nominal * 2, 160);
    }
  }

  // A minute's pause that the caller ends at its first question.
  SetBackoffForTesting(60000, 60000);
  for (const bool resuming : {false, true}) {
    const std::string path = resuming ? "/m/stopped.bin" : "/m/stopped.xml";
    tidemend::Transfer transfer;
    transfer.progress = &StopInThePause;
    g_waitsBefore = RetryWaitsForTesting();
    const auto started = std::chrono::steady_clock::now();
    const std::string local = lib / "download.bin";
    const bool fetched =
        resuming ? tidemend::DownloadResuming(wxString::FromUTF8(server.Url(path)), local, transfer, {}, 0)
                 : tidemend::DownloadWithRetries(wxString::FromUTF8(server.Url(path)), local, transfer);
    EXPECT_FALSE(fetched) << path;
    EXPECT_TRUE(transfer.cancelled) << path;
    EXPECT_EQ(server.Requests(path), 1) << path;
    EXPECT_EQ(RetryWaitsForTesting(), g_waitsBefore + 1) << path;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10)) << path;
  }
}

// Files of a session fetched ahead: while the caller installs one file (its file notification), the next
// one is already on its way, and the caller's functions are still only ever called on the thread that
// runs the session.
class FetchAheadTest : public PatchSessionTest {
 protected:
  struct Seen {
    std::thread::id session;
    bool otherThread = false;  // a callback came on another thread
    std::vector<std::string> files;
    // For each file notification: whether the file after it had been asked for before it returned.
    std::vector<bool> nextAsked;
    // For each file notification, how far the file after it is: above 0 once it counts as asked for.
    std::vector<std::function<int()>> following;
    int stopAfterFiles = -1;  // the progress function asks to stop once this many files arrived
    int progressCalls = 0;
  };
  static Seen* seen_;

  static void OnNotify(const wchar_t* path, int, int, bool complete, void*, bool, bool) {
    Seen& s = *seen_;
    if (std::this_thread::get_id() != s.session) s.otherThread = true;
    if (!path || !complete) return;
    const std::string name = std::filesystem::path(wxString(path).utf8_string()).filename().string();
    const std::size_t index = s.files.size();
    s.files.push_back(name);
    if (index >= s.following.size() || !s.following[index]) return;
    // The caller installs for as long as it takes the next file to be asked for, within bounds.
    bool asked = false;
    for (int i = 0; i < 2000 && !asked; ++i) {
      asked = s.following[index]() > 0;
      if (!asked) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    s.nextAsked.push_back(asked);
  }
  static int OnProgress(void*, double, double, double, double) {
    Seen& s = *seen_;
    if (std::this_thread::get_id() != s.session) s.otherThread = true;
    ++s.progressCalls;
    return s.stopAfterFiles >= 0 && static_cast<int>(s.files.size()) >= s.stopAfterFiles ? 1 : 0;
  }

  void Attach(CLivePatchImp& object, Seen& s) {
    s.session = std::this_thread::get_id();
    seen_ = &s;
    object.m_pfnNotify = &OnNotify;
    object.m_pfnProgress = &OnProgress;
    object.m_pNotifyData = &s;
  }
  void TearDown() override {
    seen_ = nullptr;
    PatchSessionTest::TearDown();
  }
  // A file item with its digest and size.
  static std::string Checked(const std::string& element, const std::string& name, const std::string& url,
                             const std::string& body) {
    return Item(element, name, url,
                "local='game' hash='" + Md5Of(body) + "' size='" + std::to_string(body.size()) + "'");
  }
  std::vector<std::string> Parts() const {
    return platform::ListDir(lib / "data/partial").value_or(std::vector<std::string>{});
  }
};
FetchAheadTest::Seen* FetchAheadTest::seen_ = nullptr;

TEST_F(FetchAheadTest, TheNextFileIsFetchedWhileTheCallerInstallsTheOneBeforeIt) {
  const std::string a = Package(300000), b = Package(200000) + "b", c = Package(100000) + "c";
  server.Serve("/m/a.bin", a);
  server.Serve("/m/b.bin", b);
  server.Serve("/m/c.bin", c);
  // The next file comes from the next entry's details and from the next item of a list alike.
  server.Serve("/m/list.xml", "<list>" + Checked("item", "b.bin", "b.bin", b) +
                                  Checked("item", "c.bin", "c.bin", c) + "</list>");
  ASSERT_TRUE(Load(Manifest(ClientEntry("1.1", Checked("filedetails", "a.bin", "a.bin", a)) +
                            ClientEntry("1.2", Files(server.Url("/m/list.xml"))))));
  Seen s;
  s.following = {[this] { return server.Requests("/m/b.bin"); },
                 [this] { return server.Requests("/m/c.bin"); }};
  Attach(patch, s);
  EXPECT_TRUE(patch.RunPatches("1.0", "1.0"));
  EXPECT_EQ(s.files, (Lines{"a.bin", "b.bin", "c.bin"}));
  EXPECT_EQ(s.nextAsked, (std::vector<bool>{true, true}));
  EXPECT_FALSE(s.otherThread);
  EXPECT_GT(s.progressCalls, 0);
  EXPECT_EQ(ReadFile(lib / "game/a.bin"), a);
  EXPECT_EQ(ReadFile(lib / "game/b.bin"), b);
  EXPECT_EQ(ReadFile(lib / "game/c.bin"), c);
  for (const char* path : {"/m/a.bin", "/m/b.bin", "/m/c.bin"}) EXPECT_EQ(server.Requests(path), 1) << path;
  EXPECT_FALSE(platform::PathExists(lib / "data/partial"));
  EXPECT_EQ(patch.GetReachedVersion(), "1.2");
}

// The caller stops while the next file is on its way, whether its server sends nothing more or all of
// it has arrived: the download ahead ends with the session as stopped, nothing is tried again, the player
// is asked nothing, and what arrived stays in its part to be gone on from.
TEST_F(FetchAheadTest, StoppingTheSessionStopsTheFileFetchedAhead) {
  const std::string a = Package(100000), b = Package(50000);
  for (const bool arrived : {false, true}) {
    testing_support::FaultServer faults;
    ASSERT_TRUE(faults.running());
    std::filesystem::remove_all(lib / "data");
    std::filesystem::remove_all(lib / "game");
    server.Serve("/m/a.bin", a);
    faults.Set("/b.bin",
               {arrived ? testing_support::Fault::kNone : testing_support::Fault::kStallAfterHeaders, b, 0});
    CLivePatchImp object;
    ASSERT_TRUE(
        Load(object, Manifest(ClientEntry("1.1", Checked("filedetails", "a.bin", "a.bin", a)) +
                              ClientEntry("1.2", Checked("filedetails", "b.bin", faults.Url("/b.bin"), b)))));
    // The player stops while a.bin is installed, once b.bin was asked for, or once all of it is in its part.
    const auto part = [this, &b]() -> int {
      for (const std::string& name : Parts())
        if (platform::FileSize(lib / ("data/partial/" + name)).value_or(0) == b.size()) return 1;
      return 0;
    };
    Seen s;
    s.following = {arrived ? std::function<int()>(part) : [&faults] { return faults.Requests("/b.bin"); }};
    s.stopAfterFiles = 1;
    Attach(object, s);
    EXPECT_FALSE(object.RunPatches("1.0", "1.0")) << arrived;
    EXPECT_EQ(s.files, Lines{"a.bin"}) << arrived;
    EXPECT_EQ(s.nextAsked, std::vector<bool>{true}) << arrived;
    EXPECT_FALSE(s.otherThread) << arrived;
    EXPECT_EQ(faults.Requests("/b.bin"), 1) << arrived;
    EXPECT_TRUE(boxes.empty()) << arrived;
    EXPECT_EQ(object.GetReachedVersion(), "1.1") << arrived;
    EXPECT_FALSE(platform::PathExists(lib / "game/b.bin")) << arrived;
    EXPECT_EQ(part(), arrived ? 1 : 0) << arrived;
  }
}

// A file fetched ahead that fails, or that is not the file its item names, ends the session just as its
// own download would have: the same status text, messages, requests and parts left behind.
TEST_F(FetchAheadTest, AFileFetchedAheadFailsAsItsOwnDownloadWould) {
  const std::string a = Package(100000), b = Package(60000);
  struct Case {
    const char* name;
    int status;
    std::string body;  // what the server sends for b.bin, whose item names the digest and size of b
  } cases[] = {
      {"missing", 404, "not here"},
      {"corrupt", 200, Package(60000).replace(100, 1, "!")},
      {"too long", 200, b + "more"},
  };
  struct Outcome {
    bool result;
    std::string status;
    Lines boxes;
    int requests;
    std::vector<std::string> parts;
    Lines files;
  };
  for (const Case& c : cases) {
    server.Set("/m/b.bin", testing_support::Answer{c.status, c.body, "", false});
    server.Serve("/m/a.bin", a);
    // Ahead: b.bin comes after a.bin. Alone: the folder is at 1.1 already, and b.bin is fetched first.
    Outcome outcomes[2];
    for (const bool ahead : {true, false}) {
      std::filesystem::remove_all(lib / "data");
      std::filesystem::remove_all(lib / "game");
      boxes.clear();
      const int before = server.Requests("/m/b.bin");
      CLivePatchImp object;
      Seen s;
      if (ahead) s.following = {[this, before] { return server.Requests("/m/b.bin") - before; }};
      Attach(object, s);
      ASSERT_TRUE(Load(object,
                       Manifest(ClientEntry("1.1", Checked("filedetails", "a.bin", "a.bin", a)) +
                                ClientEntry("1.2", Checked("filedetails", "b.bin", "b.bin", b))),
                       ahead ? "1.0" : "1.1"));
      Outcome& o = outcomes[ahead ? 0 : 1];
      o.result = object.RunPatches(ahead ? "1.0" : "1.1", "1.0");
      o.status = wxString(object.m_szStatus).utf8_string();
      o.boxes = boxes;
      o.requests = server.Requests("/m/b.bin") - before;
      o.parts = Parts();
      o.files = s.files;
      EXPECT_FALSE(s.otherThread) << c.name;
      EXPECT_EQ(s.nextAsked, ahead ? std::vector<bool>{true} : std::vector<bool>{}) << c.name;
    }
    EXPECT_FALSE(outcomes[0].result) << c.name;
    EXPECT_EQ(outcomes[0].files, Lines{"a.bin"}) << c.name;
    EXPECT_EQ(outcomes[1].files, Lines{}) << c.name;
    EXPECT_EQ(outcomes[0].result, outcomes[1].result) << c.name;
    EXPECT_EQ(outcomes[0].status, outcomes[1].status) << c.name;
    EXPECT_EQ(outcomes[0].boxes, outcomes[1].boxes) << c.name;
    EXPECT_EQ(outcomes[0].requests, outcomes[1].requests) << c.name;
    EXPECT_EQ(outcomes[0].parts, outcomes[1].parts) << c.name;
    EXPECT_FALSE(outcomes[0].boxes.empty()) << c.name;
  }
}

}  // namespace
