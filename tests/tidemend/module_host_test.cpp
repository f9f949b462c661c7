// Drives the built Tidemend.so from the output folder the way the launcher does: by bare name through
// PatchLibraryClient, with the message boxes of the module arriving through this executable's export.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/init.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "launcher/transfer/patch_library_client.h"
#include "platform/platform.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"

using launcher::PatchLibraryClient;
using testing_support::LoopbackServer;
using testing_support::ReadFile;
using testing_support::TempDir;
using Lines = std::vector<std::string>;

namespace {

// The module is taken from the build output folder, and the trailing separator lets names be
// appended directly.
const std::string kOutDir = std::string(TARN_OUT_DIR) + "/";
const std::string kModulePath = kOutDir + "Tidemend.so";

bool ModuleIsLoaded() {
  // RTLD_NOLOAD returns a handle only if the library is already in the process, without loading
  // it. The dlclose balances the reference that this successful call added.
  void* handle = ::dlopen(kModulePath.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle) ::dlclose(handle);
  return handle != nullptr;
}

std::string Utf8(const wxString& text) {
  return text.utf8_string();
}

// What the launcher's notification handler sees; the client comes back as the notification data.
Lines g_notes;
int g_progressCalls = 0;

// Turns each notification into one line: a file path, the version reached so far (read back from
// the client passed as data), or "end". The arguments must be done 1 for a file and 0 otherwise,
// total 1, and no launcher-patch or repair flag; any other combination is marked "(odd
// arguments)", so the expected list no longer matches.
void OnNotify(const wchar_t* path, int done, int total, bool complete, void* data, bool launcherPatch,
              bool repair) {
  auto* client = static_cast<PatchLibraryClient*>(data);
  std::string line;
  if (path) {
    line = "file " + Utf8(wxString(path));
  } else if (!complete) {
    line = "patch reached " + Utf8(client->GetReachedVersion());
  } else {
    line = "end";
  }
  if (done != (path ? 1 : 0) || total != 1 || launcherPatch || repair) line += " (odd arguments)";
  g_notes.push_back(line);
}

// Only counts the calls; returning 0 lets every transfer go on.
int OnProgress(void*, double, double, double, double) {
  ++g_progressCalls;
  return 0;
}

class ModuleHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(platform::FileExists(kModulePath)) << kModulePath;
    ASSERT_TRUE(server.running());
    // Records whether data and data/xxurlw existed before the test, so TearDown removes only what
    // the module created.
    hadData = platform::PathExists(kOutDir + "data");
    hadWorkingFolder = platform::PathExists(kOutDir + "data/xxurlw");
    previousDir = platform::CurrentDir();
    // Runs from a scratch folder, so that a file written relative to the current folder would show
    // up there instead of in the output folder.
    ASSERT_EQ(::chdir(work.path().c_str()), 0);
    // Each box is recorded as "caption: text" and answered OK at once, so no dialog waits for a
    // person.
    platform::SetMessageBoxHandler([this](const platform::MessageBoxRequest& box) {
      boxes.push_back(box.caption + ": " + box.text);
      return platform::kAnswerOk;
    });
    // These globals outlive each test and must start empty.
    g_notes.clear();
    g_progressCalls = 0;
  }
  void TearDown() override {
    // Unload comes first, so the module is gone before the handler is cleared and its folders are
    // deleted.
    client.Unload();
    platform::SetMessageBoxHandler(nullptr);
    EXPECT_EQ(::chdir(previousDir.c_str()), 0);
    // The module keeps its files beside itself; leave the output folder as it was.
    platform::DeleteTree(kOutDir + local);
    if (!hadData) {
      platform::DeleteTree(kOutDir + "data");
    } else if (!hadWorkingFolder) {
      platform::DeleteTree(kOutDir + "data/xxurlw");
    }
  }

  LoopbackServer server;
  TempDir work;
  // The process id keeps the folder of one run apart from that of another run sharing the output
  // folder.
  const std::string local = "tidemend-host-test-" + std::to_string(::getpid());
  PatchLibraryClient client;
  Lines boxes;
  std::string previousDir;
  bool hadData = false;
  bool hadWorkingFolder = false;
};

// The patch object and the release of the manifest are all the library shows.
TEST_F(ModuleHostTest, GetLivePatchAndGetLiveReleaseAreTheOnlyExports) {
  platform::LibraryHandle module = platform::LoadModule("Tidemend");
  ASSERT_NE(module, nullptr) << platform::LastLibraryError();
  EXPECT_NE(platform::GetSymbol(module, "GetLivePatch"), nullptr);
  EXPECT_EQ(platform::GetSymbol(module, "tarn_host_message_box"), nullptr);
  platform::FreeModule(module);

  // nm -D --defined-only lists the dynamic symbols the module defines. Each line ends with the
  // name, so after the newline and trailing blanks are stripped, the text after the last space is
  // kept.
  FILE* nm = ::popen(("nm -D --defined-only " + kModulePath + " 2>/dev/null").c_str(), "r");
  ASSERT_NE(nm, nullptr);
  std::set<std::string> names;
  char line[1024];
  while (std::fgets(line, sizeof line, nm)) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    names.insert(text.substr(text.find_last_of(' ') + 1));
  }
  // A nonzero exit status means nm failed or is absent, so the test is skipped rather than failed
  // on an empty set.
  if (::pclose(nm) != 0) GTEST_SKIP() << "nm is not available";
  EXPECT_EQ(names, (std::set<std::string>{"GetLivePatch", "GetLiveRelease"}));
}

// The release a manifest names for a version, its addresses resolved against the manifest's; none for
// another version, for an entry that lacks a part, or for an address that is not a web address.
TEST_F(ModuleHostTest, TheManifestsReleaseIsFoundByVersion) {
  server.Serve(
      "/m/patch.xml",
      "<tarn><release version='1.2' url='release/1.2/release.idx' sha256='ABCD' store='store'/>"
      "<release version='1.3' url='http://127.0.0.1:1/r.idx' sha256='ef' store='https://s.example/x/'/>"
      "<release version='1.4' url='r.idx' sha256='ef'/>"
      "<release version='1.5' url='file:///etc/passwd' sha256='ef' store='ftp://s/'/></tarn>");
  ASSERT_TRUE(client.Load());
  ASSERT_TRUE(client.LoadManifest(wxString::FromUTF8(server.Url("/m/patch.xml")), "1.2"));
  LiveRelease release;
  // Release 1.2's relative addresses resolve below /m/, its digest is reported in lower case, and
  // its store address gains a trailing slash.
  ASSERT_TRUE(client.FindRelease("1.2", &release));
  EXPECT_EQ(Utf8(release.indexUrl), server.Url("/m/release/1.2/release.idx"));
  EXPECT_EQ(Utf8(release.indexSha256), "abcd");
  EXPECT_EQ(Utf8(release.storeUrl), server.Url("/m/store/"));
  // Absolute web addresses are kept as given.
  ASSERT_TRUE(client.FindRelease("1.3", &release));
  EXPECT_EQ(Utf8(release.indexUrl), "http://127.0.0.1:1/r.idx");
  EXPECT_EQ(Utf8(release.storeUrl), "https://s.example/x/");
  // 1.1 has no entry, 1.4 lacks a store, 1.5 uses non-web addresses, and the empty version matches
  // nothing.
  for (const char* version : {"1.1", "1.4", "1.5", ""})
    EXPECT_FALSE(client.FindRelease(version, &release)) << version;
}

TEST_F(ModuleHostTest, ASessionAsTheLauncherRunsIt) {
  server.Serve("/m/a.bin", "first");
  server.Serve("/m/b.bin", std::string(64 * 1024, 'b'));
  server.Serve("/m/c.bin", "third");
  // The note element is not an item; it produces the single message box checked below, while the
  // items after it are still fetched. The size of c.bin is what GetFileSize reports at the end.
  server.Serve("/lists/1.2.xml",
               "<list><item name='b.bin' url='b.bin'/><note/><item name='c.bin' url='c.bin' local='" + local +
                   "' size='5'/></list>");
  server.Serve("/m/manifest.xml",
               "<manifest><patch><version value='1.1'/><filedetails name='a.bin' url='a.bin' local='" +
                   local + "'/></patch><patch><version value='1.2'/><files url='" +
                   server.Url("/lists/1.2.xml") + "'/></patch></manifest>");

  ASSERT_TRUE(client.Load()) << platform::LastLibraryError();
  auto get = reinterpret_cast<GetLivePatchFunction>(platform::GetSymbol(client.module, "GetLivePatch"));
  ASSERT_NE(get, nullptr);
  // The exported function hands out the same object the client holds.
  EXPECT_EQ(get(), client.patch);

  ASSERT_TRUE(client.LoadManifest(wxString::FromUTF8(server.Url("/m/manifest.xml")), "1.0"));
  EXPECT_EQ(Utf8(client.GetPatchVersion()), "1.2");
  // The manifest has no launcher entry, so the launcher version is empty.
  EXPECT_EQ(Utf8(client.GetLauncherPatchVersion()), "");
  EXPECT_EQ(Utf8(client.GetReachedVersion()), "1.0");

  int owner = 0;
  // The client goes in as notification data, so that OnNotify can ask it for the reached version
  // while the session runs.
  client.patch->m_pNotifyData = &client;
  client.patch->m_pOwner = &owner;
  client.patch->m_pfnNotify = &OnNotify;
  client.patch->m_pfnProgress = &OnProgress;
  EXPECT_TRUE(client.patch->RunPatches("1.0", "1.0"));

  const std::string folder = kOutDir + local + "/";
  // b.bin has no folder of its own: it lands in the library's temp area.
  EXPECT_EQ(g_notes, (Lines{"file " + folder + "a.bin", "patch reached 1.1", "file " + kOutDir + "temp/b.bin",
                            "file " + folder + "c.bin", "patch reached 1.2", "end"}));
  EXPECT_EQ(boxes, Lines{"错误: 更新版本发生错误"});
  EXPECT_GT(g_progressCalls, 0);
  // The 5 comes from the size attribute of c.bin, the last file announced.
  EXPECT_EQ(client.patch->GetFileSize(), 5);
  EXPECT_EQ(client.patch->m_pOwner, &owner);
  EXPECT_EQ(ReadFile(folder + "a.bin"), "first");
  EXPECT_EQ(ReadFile(kOutDir + "temp/b.bin").size(), 64u * 1024u);
  EXPECT_FALSE(platform::PathExists(work / "b.bin"));
  // TearDown removes only the local folder and data, so the temp area is deleted here.
  platform::DeleteTree(kOutDir + "temp");
  EXPECT_TRUE(platform::DirExists(kOutDir + "data/xxurlw"));
  EXPECT_FALSE(platform::PathExists(kOutDir + "data/xxurlw/test.gps"));

  client.Unload();
  EXPECT_EQ(client.patch, nullptr);
  EXPECT_EQ(client.module, nullptr);
  // After Unload, no handle to the module remains in the process.
  EXPECT_FALSE(ModuleIsLoaded());
}

TEST_F(ModuleHostTest, LoadingTwiceKeepsOneBindingWithAFreshObject) {
  // Before any Load, the call fails and every version getter reports "0".
  EXPECT_FALSE(client.LoadManifest("http://127.0.0.1/none.xml", "1.0"));
  EXPECT_EQ(Utf8(client.GetReachedVersion()), "0");
  EXPECT_EQ(Utf8(client.GetPatchVersion()), "0");
  EXPECT_EQ(Utf8(client.GetLauncherPatchVersion()), "0");
  client.Unload();

  int owner = 0;
  ASSERT_TRUE(client.Load());
  client.patch->m_pOwner = &owner;
  // A second Load gives a fresh object, so the owner set on the first reads null again. A single
  // Unload still drops the module, so only one binding was held.
  ASSERT_TRUE(client.Load());
  EXPECT_EQ(client.patch->m_pOwner, nullptr);
  client.Unload();
  EXPECT_FALSE(ModuleIsLoaded());
  EXPECT_EQ(Utf8(client.GetPatchVersion()), "0");
}

TEST_F(ModuleHostTest, TheHostsApplicationObjectStaysInPlace) {
  // A host without one gets the module's own for as long as the module is loaded.
  ASSERT_EQ(wxAppConsole::GetInstance(), nullptr);
  ASSERT_TRUE(client.Load());
  EXPECT_NE(wxAppConsole::GetInstance(), nullptr);
  client.Unload();
  EXPECT_EQ(wxAppConsole::GetInstance(), nullptr);

  // Once the host has its own application object, the module neither replaces nor removes it; only
  // wxUninitialize clears it.
  ASSERT_TRUE(wxInitialize());
  wxAppConsole* const host = wxAppConsole::GetInstance();
  ASSERT_NE(host, nullptr);
  ASSERT_TRUE(client.Load());
  EXPECT_EQ(wxAppConsole::GetInstance(), host);
  client.Unload();
  EXPECT_EQ(wxAppConsole::GetInstance(), host);
  wxUninitialize();
  EXPECT_EQ(wxAppConsole::GetInstance(), nullptr);
}

}  // namespace
