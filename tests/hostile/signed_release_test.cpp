// A launcher that trusts a key installs only what that key signed. The update engine and the real
// patch object against a loopback server that plays a man in the middle: whatever it changes, nothing
// is installed, nothing outside the temp area changes, no updater program runs, and the player may
// play.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/trust/digest_stream.h"
#include "common/trust/signature.h"
#include "common/trust/trusted_keys.h"
#include "launcher/serverlist/server_list_download.h"
#include "real_patch_fixture.h"
#include "support/loopback_server.h"
#include "support/zip_builder.h"

using testing_support::LoopbackServer;
using testing_support::ReadFile;
using testing_support::WriteFile;

namespace {

trust::KeyPair NewKey() {
  const std::optional<trust::KeyPair> key = trust::GenerateKeyPair();
  EXPECT_TRUE(key.has_value());
  return key.value_or(trust::KeyPair{});
}

std::string KeyLine(const trust::KeyPair& key) {
  return trust::Base64Encode(key.publicKey.data(), key.publicKey.size());
}

std::string Sign(const trust::KeyPair& key, trust::DocumentKind kind, const std::string& document) {
  return trust::SignDocument(key.privatePem, kind, document).value_or("");
}

// A zip with the given entries, as bytes.
std::string ZipBytes(const testing_support::TempDir& scratch, const std::string& name,
                     std::initializer_list<std::pair<std::string, std::string>> entries) {
  const std::string path = scratch / name;
  {
    testing_support::ZipBuilder zip(path);
    for (const auto& e : entries) zip.File(e.first, e.second);
  }
  return ReadFile(path);
}

// Every file below folder with its content, but for the areas an update may use for itself and the
// files it keeps its own records in.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string relative = fs::relative(entry.path(), folder).string();
    if (relative.rfind("temp", 0) == 0 || relative.rfind("data", 0) == 0) continue;
    if (relative == "run.log" || relative == "version.ini" || relative == "update-keys.txt" ||
        relative == "update.lock")
      continue;
    if (!entry.is_regular_file()) continue;
    files[relative] = ReadFile(entry.path().string());
  }
  return files;
}

// A TCP listener that only counts the connections made to it.
class CountingListener {
 public:
  CountingListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::listen(fd_, 16) == 0 && ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      port_ = ntohs(address.sin_port);
    }
  }
  ~CountingListener() {
    if (fd_ >= 0) ::close(fd_);
  }
  int port() const { return port_; }
  // Connections waiting to be accepted: the kernel completes them without us.
  int Connections() {
    int count = 0;
    for (int i = 0; i < 64; ++i) {
      const int client = ::accept(fd_, nullptr, nullptr);
      if (client < 0) break;
      ::close(client);
      ++count;
    }
    return count;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// The release a test serves: one client patch 1.1 whose package brings new.txt, signed by a key.
struct Release {
  std::string package;
  std::string itemPins;  // sha256 and size of the item; a case may drop or change them
  std::string itemUrl;
  std::string serial = "7";
  std::string expires;  // none when empty
  bool viaList = false;
  std::string listPin;   // the files element's sha256; the real list's when empty
  std::string listBody;  // the served list; the real one when empty
};

class SignedReleaseTest : public RealPatchEngineTest {
 public:
  // The attacks below change the game folder too.
  using RealPatchEngineTest::dir;

  void SetUp() override {
    ASSERT_TRUE(server.running());
    RealPatchEngineTest::SetUp();
    WriteFile(dir / "game.dat", "the installed game");
    WriteFile(dir / "update-keys.txt", "# the operator's release keys\n" + KeyLine(trusted) + "\n");
    engine.updateVersionUrl1 = wxString::FromUTF8(server.Url("/m/patch.xml"));
    engine.phaseLimitMs = 20000;
    // The updater program of a launcher package leaves a mark when it runs.
    updaterScript = "#!/bin/sh\necho ran > '" + (dir / "updater-ran") + "'\n";
    goodPackage = ZipBytes(scratch, "good.upd", {{"new.txt", "from the operator"}});
  }

  static std::string Pins(const std::string& body) {
    return "sha256='" + trust::Sha256Hex(body) + "' size='" + std::to_string(body.size()) + "'";
  }

  Release Default() {
    Release r;
    r.package = goodPackage;
    r.itemPins = Pins(goodPackage);
    r.itemUrl = server.Url("/m/pack.upd");
    return r;
  }

  // The manifest text of a release; its list is served too when it has one.
  std::string ManifestOf(const Release& r) {
    const std::string item = "name='pack.upd' url='" + r.itemUrl + "' " + r.itemPins;
    std::string entry;
    if (r.viaList) {
      const std::string list = "<list><item " + item + "/></list>";
      const std::string served = r.listBody.empty() ? list : r.listBody;
      server.Serve("/m/files.xml", served);
      server.Serve("/m/files.xml.sig", Sign(trusted, trust::DocumentKind::kList, served));
      entry = "<files url='" + server.Url("/m/files.xml") + "' sha256='" +
              (r.listPin.empty() ? trust::Sha256Hex(list) : r.listPin) + "'/>";
    } else {
      entry = "<filedetails " + item + "/>";
    }
    return "<manifest serial='" + r.serial + "'" + (r.expires.empty() ? "" : " expires='" + r.expires + "'") +
           "><patch><version value='1.1'/>" + entry + "</patch></manifest>";
  }

  // Serves the release, its manifest signed by key as kind (nothing when kind is null).
  void Publish(const Release& r, const trust::KeyPair& key,
               trust::DocumentKind kind = trust::DocumentKind::kManifest, bool signedManifest = true) {
    const std::string manifest = ManifestOf(r);
    server.Serve("/m/patch.xml", manifest);
    if (signedManifest) server.Serve("/m/patch.xml.sig", Sign(key, kind, manifest));
    server.Serve("/m/pack.upd", r.package);
  }

  void RunUpdate() {
    engine.prepareTick = platform::TickCount();
    engine.updateGo = true;
    engine.RunThread();
  }

  std::string VersionOnDisk() {
    return platform::GetProfileString(dir / "version.ini", "Version", "Version", "");
  }

  // Nothing of the release reached the game folder, and the player may play.
  void ExpectRefused(const std::map<std::string, std::string>& before,
                     const std::string& logLine = "update refused") {
    EXPECT_EQ(VersionOnDisk(), "1.0");
    EXPECT_EQ(Snapshot(dir.path()), before);
    EXPECT_FALSE(platform::PathExists(dir / "updater-ran"));
    EXPECT_EQ(listener.Connections(), 0);
    ASSERT_FALSE(view.Activities().empty());
    EXPECT_EQ(view.Activities().back(), "gave-up");
    const auto events = view.Events();
    EXPECT_NE(std::find(events.begin(), events.end(), "enter:enable"), events.end());
    EXPECT_NE(ReadFile(dir / "run.log").find(logLine), std::string::npos) << ReadFile(dir / "run.log");
  }

  LoopbackServer server;
  CountingListener listener;
  testing_support::TempDir scratch;
  trust::KeyPair trusted = NewKey();
  trust::KeyPair stranger = NewKey();
  std::string updaterScript;
  std::string goodPackage;
};

TEST_F(SignedReleaseTest, TheOperatorsReleaseInstalls) {
  Publish(Default(), trusted);
  RunUpdate();
  EXPECT_EQ(ReadFile(dir / "new.txt"), "from the operator");
  EXPECT_EQ(VersionOnDisk(), "1.1");
  // The serial is remembered, so that this release can never be replaced by an older one.
  EXPECT_EQ(platform::GetProfileString(dir / "version.ini", "Version", "Serial", ""), "7");
  EXPECT_NE(ReadFile(dir / "run.log").find("updates are signed"), std::string::npos);
}

TEST_F(SignedReleaseTest, AReleaseThroughAFileListInstalls) {
  Release r = Default();
  r.viaList = true;
  Publish(r, trusted);
  RunUpdate();
  EXPECT_EQ(ReadFile(dir / "new.txt"), "from the operator");
  EXPECT_EQ(VersionOnDisk(), "1.1");
}

TEST_F(SignedReleaseTest, AnyOfTheTrustedKeysMaySign) {
  // An operator rolling keys lists the new one beside the old.
  WriteFile(dir / "update-keys.txt", KeyLine(trusted) + "\n" + KeyLine(stranger) + "  # from 2027\n");
  Publish(Default(), stranger);
  RunUpdate();
  EXPECT_EQ(ReadFile(dir / "new.txt"), "from the operator");
  EXPECT_EQ(VersionOnDisk(), "1.1");
}

TEST_F(SignedReleaseTest, AKeyFileWithOnlyABrokenKeyRefusesEverything) {
  // A typo must not turn signing off.
  WriteFile(dir / "update-keys.txt", "not-a-key\n");
  const auto before = Snapshot(dir.path());
  Publish(Default(), trusted);
  RunUpdate();
  ExpectRefused(before);
}

TEST_F(SignedReleaseTest, WithoutKeysOnlyTheWebIsFetched) {
  platform::RemoveFile(dir / "update-keys.txt");
  Release r = Default();
  r.itemUrl = "gopher://127.0.0.1:" + std::to_string(listener.port()) + "/1x#http:";
  Publish(r, trusted);
  RunUpdate();
  EXPECT_EQ(listener.Connections(), 0);
  EXPECT_EQ(VersionOnDisk(), "1.0");
  EXPECT_NE(ReadFile(dir / "run.log").find("updates are not signed"), std::string::npos);
  EXPECT_NE(ReadFile(dir / "run.log").find("neither http nor https"), std::string::npos);
}

struct ListCase {
  const char* name;
  enum class Signature { kNone, kTrusted, kAsManifest, kStranger } signature;
  bool replaced;
};

class SignedServerListTest : public SignedReleaseTest, public ::testing::WithParamInterface<ListCase> {};

TEST_P(SignedServerListTest, OnlyTheOperatorsListReplacesTheKeptOne) {
  const ListCase& c = GetParam();
  WriteFile(dir / "ServerList.xml", "the kept list");
  const std::string list = "a fresh list, scrambled as served";
  server.Serve("/servers.xml", list);
  using Signature = ListCase::Signature;
  if (c.signature == Signature::kTrusted)
    server.Serve("/servers.xml.sig", Sign(trusted, trust::DocumentKind::kServers, list));
  if (c.signature == Signature::kAsManifest)
    server.Serve("/servers.xml.sig", Sign(trusted, trust::DocumentKind::kManifest, list));
  if (c.signature == Signature::kStranger)
    server.Serve("/servers.xml.sig", Sign(stranger, trust::DocumentKind::kServers, list));
  EXPECT_EQ(launcher::DownLoadServerListFile(instance, wxString::FromUTF8(server.Url("/servers.xml")), "",
                                             true, 5000),
            c.replaced);
  EXPECT_EQ(ReadFile(dir / "ServerList.xml"), c.replaced ? list : "the kept list");
  EXPECT_FALSE(platform::PathExists(dir / "ServerListTemp.xml"));
  EXPECT_FALSE(platform::PathExists(dir / "ServerListTemp.xml.sig"));
  if (!c.replaced) {
    EXPECT_NE(ReadFile(dir / "run.log").find("refused"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lists, SignedServerListTest,
    ::testing::Values(ListCase{"Unsigned", ListCase::Signature::kNone, false},
                      ListCase{"Signed", ListCase::Signature::kTrusted, true},
                      ListCase{"SignedAsAManifest", ListCase::Signature::kAsManifest, false},
                      ListCase{"SignedByAStranger", ListCase::Signature::kStranger, false}),
    [](const ::testing::TestParamInfo<ListCase>& info) { return std::string(info.param.name); });

struct Attack {
  const char* name;
  std::function<void(SignedReleaseTest&, Release&)> change;
  // How the manifest is signed: by the trusted key as a manifest unless the case says otherwise.
  enum class Signer { kTrusted, kStranger, kNone, kAsServerList, kRemovedKey, kFlipAfterSigning } signer;
  const char* logLine = "update refused";
};

class SignedReleaseAttackTest : public SignedReleaseTest, public ::testing::WithParamInterface<Attack> {};

TEST_P(SignedReleaseAttackTest, NothingIsInstalledAndThePlayerMayPlay) {
  const Attack& attack = GetParam();
  Release r = Default();
  if (attack.change) attack.change(*this, r);
  const auto before = Snapshot(dir.path());
  using Signer = Attack::Signer;
  switch (attack.signer) {
    case Signer::kTrusted:
      Publish(r, trusted);
      break;
    case Signer::kStranger:
      Publish(r, stranger);
      break;
    case Signer::kNone:
      Publish(r, trusted, trust::DocumentKind::kManifest, false);
      break;
    case Signer::kAsServerList:
      Publish(r, trusted, trust::DocumentKind::kServers);
      break;
    case Signer::kRemovedKey:
      // The old key signed it; the folder has rolled to a new one since.
      Publish(r, trusted);
      WriteFile(dir / "update-keys.txt", KeyLine(stranger) + "\n");
      break;
    case Signer::kFlipAfterSigning: {
      Publish(r, trusted);
      std::string manifest = ManifestOf(r);
      manifest[manifest.find("1.1")] = '2';
      server.Serve("/m/patch.xml", manifest);
      break;
    }
  }
  RunUpdate();
  ExpectRefused(before, attack.logLine);
}

std::string Launcherupdate(SignedReleaseTest& t) {
  return ZipBytes(t.scratch, "with-updater.upd",
                  {{"launcherupdate.exe", t.updaterScript}, {"new.txt", "from the operator"}});
}

INSTANTIATE_TEST_SUITE_P(
    Attacks, SignedReleaseAttackTest,
    ::testing::Values(
        Attack{"UnsignedManifest", nullptr, Attack::Signer::kNone},
        Attack{"SignedByAnUnknownKey", nullptr, Attack::Signer::kStranger},
        Attack{"OneFlippedByte", nullptr, Attack::Signer::kFlipAfterSigning},
        Attack{"AServerListSignatureForAManifest", nullptr, Attack::Signer::kAsServerList},
        Attack{"ARemovedKey", nullptr, Attack::Signer::kRemovedKey},
        Attack{"ASwappedPackage",
               [](SignedReleaseTest& t, Release& r) {
                 r.package = ZipBytes(t.scratch, "evil.upd", {{"new.txt", "from the attacker"}});
                 r.itemPins = SignedReleaseTest::Pins(t.goodPackage);
                 // Same size, other bytes: only the digest can tell.
                 r.package.resize(t.goodPackage.size(), '\0');
               },
               Attack::Signer::kTrusted},
        Attack{"AnItemWithoutSha256",
               [](SignedReleaseTest& t, Release& r) {
                 r.itemPins = "size='" + std::to_string(t.goodPackage.size()) + "'";
               },
               Attack::Signer::kTrusted},
        Attack{"ABodyLongerThanItsSize",
               [](SignedReleaseTest&, Release& r) { r.package += std::string(4096, 'x'); },
               Attack::Signer::kTrusted},
        Attack{"ALowerSerialReplayed",
               [](SignedReleaseTest& t, Release&) {
                 WriteFile(t.dir / "version.ini", "[Version]\nVersion=1.0\nLVersion=1.0\nSerial=9\n");
               },
               Attack::Signer::kTrusted},
        Attack{"AnExpiredManifest",
               [](SignedReleaseTest&, Release& r) { r.expires = "2020-01-31T00:00:00Z"; },
               Attack::Signer::kTrusted},
        Attack{"AFileListFromAnotherRelease",
               [](SignedReleaseTest& t, Release& r) {
                 r.viaList = true;
                 // Signed by the operator, but for another release than this manifest pins.
                 r.listBody = "<list><item name='pack.upd' url='" + t.server.Url("/m/pack.upd") + "' " +
                              SignedReleaseTest::Pins(t.goodPackage) + " local='.'/></list>";
               },
               Attack::Signer::kTrusted},
        Attack{"AClientPackageWithTheUpdaterProgram",
               [](SignedReleaseTest& t, Release& r) {
                 r.package = Launcherupdate(t);
                 r.itemPins = SignedReleaseTest::Pins(r.package);
               },
               Attack::Signer::kTrusted, "holds the updater program but is not a launcher patch"},
        Attack{"AGopherAddress",
               [](SignedReleaseTest& t, Release& r) {
                 r.itemUrl = "gopher://127.0.0.1:" + std::to_string(t.listener.port()) + "/1x#http:";
               },
               Attack::Signer::kTrusted},
        Attack{"AFileAddress",
               [](SignedReleaseTest& t, Release& r) {
                 WriteFile(t.scratch / "local.upd", t.goodPackage);
                 r.itemUrl = "file://" + (t.scratch / "local.upd") + "#http:";
               },
               Attack::Signer::kTrusted},
        Attack{"ADictAddress",
               [](SignedReleaseTest& t, Release& r) {
                 r.itemUrl = "dict://127.0.0.1:" + std::to_string(t.listener.port()) + "/d:x#http:";
               },
               Attack::Signer::kTrusted}),
    [](const ::testing::TestParamInfo<Attack>& info) { return std::string(info.param.name); });

}  // namespace
