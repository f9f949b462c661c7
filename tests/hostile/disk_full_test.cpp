// The disk fills during an update, at a document, at a package or while a package is unpacked: the
// file layer's fault seam makes the write fail with ENOSPC just as the update reaches it. Whatever the
// place, the player gets one message with the space the update really needs, run.log names the file,
// nothing is asked for again, what was written of it is gone, and the installed version can be played.
#include <gtest/gtest.h>

#include <cerrno>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "real_patch_fixture.h"
#include "support/loopback_server.h"
#include "support/zip_builder.h"

using testing_support::Answer;
using testing_support::LoopbackServer;

namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

// Where the disk fills.
enum class Full { kManifest, kFileList, kPackage, kPackageOfAList, kUnpacking };

struct DiskFullCase {
  const char* name;
  Full where;
  std::uint64_t mib;  // the space the player is told the update needs
  const char* named;  // what run.log names beside "No space left on device"
};

void PrintTo(const DiskFullCase& c, std::ostream* os) {
  *os << c.name;
}

class DiskFullTest : public RealPatchEngineTest, public ::testing::WithParamInterface<DiskFullCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.running());
    RealPatchEngineTest::SetUp();
    engine.updateVersionUrl1 = wxString::FromUTF8(server.Url("/m/version.xml"));
    engine.installer.logEnabled = true;
    // Fails the file operation after the next `failAt - 1` with ENOSPC once the engine starts
    // installing a downloaded file; 0 never.
    view.onEntry = [this](const std::string& entry) {
      if (entry == "activity:installing" && failAt > 0)
        platform::SetFileFaultForTesting(platform::FileFault::kFail, failAt, ENOSPC);
    };
  }

  // The next file operation after the server is asked for path fails for lack of space: the client is
  // then waiting for the answer with the file open.
  void FillAt(const std::string& path, const std::string& body) {
    Answer answer;
    answer.body = body;
    answer.beforeAnswer = [] { platform::SetFileFaultForTesting(platform::FileFault::kFail, 1, ENOSPC); };
    server.Set(path, answer);
  }

  // Lines of run.log that hold every one of texts.
  int LogLinesWith(std::initializer_list<std::string> texts) {
    std::istringstream all(testing_support::ReadFile(dir / "run.log"));
    int n = 0;
    for (std::string line; std::getline(all, line);) {
      bool every = true;
      for (const std::string& t : texts) every = every && line.find(t) != std::string::npos;
      n += every ? 1 : 0;
    }
    return n;
  }
  // What a folder of the game folder holds; nothing for one that is not there.
  std::vector<std::string> Left(const std::string& folder) {
    return platform::ListDir(dir / folder).value_or(std::vector<std::string>{});
  }

  LoopbackServer server;
  std::uint64_t failAt = 0;
};

std::string Manifest(const std::string& entries) {
  return "<manifest>" + entries + "</manifest>";
}
std::string Patch(const std::string& version, const std::string& content) {
  return "<patch><version value='" + version + "'/>" + content + "</patch>";
}
std::string Item(const char* element, const std::string& name, const std::string& url, std::uint64_t size) {
  return std::string("<") + element + " name='" + name + "' url='" + url + "' size='" + std::to_string(size) +
         "'/>";
}

TEST_P(DiskFullTest, TheUpdateEndsAtOnceWithTheSpaceItNeeds) {
  const DiskFullCase& c = GetParam();
  // A package whose entries take 5 MiB and ten bytes once unpacked, in a few kilobytes.
  const std::string packageFile = dir / "site-pack.upd";
  testing_support::ZipBuilder(packageFile)
      .File("big.bin", std::string(5 * kMiB, '\0'))
      .File("small.txt", std::string(10, 's'));
  const std::string package = testing_support::ReadFile(packageFile);
  const std::string list = "<list>" + Item("item", "a.upd", server.Url("/a.upd"), 3 * kMiB / 2) +
                           Item("item", "b.upd", server.Url("/b.upd"), 2 * kMiB) + "</list>";
  std::string manifest;
  switch (c.where) {
    case Full::kManifest:
    case Full::kPackage:
      // The first package, and the one after it as far as it is known.
      manifest =
          Manifest(Patch("1.1", Item("filedetails", "pack.upd", server.Url("/pack.upd"), 5 * kMiB / 2)) +
                   Patch("1.2", Item("filedetails", "pack2.upd", server.Url("/pack2.upd"), kMiB)));
      server.Serve("/pack.upd", std::string(5 * kMiB / 2, 'p'));
      break;
    case Full::kFileList:
    case Full::kPackageOfAList:
      manifest = Manifest(Patch("1.1", "<files url='" + server.Url("/list.xml") + "'/>"));
      server.Serve("/list.xml", list);
      break;
    case Full::kUnpacking:
      manifest =
          Manifest(Patch("1.1", Item("filedetails", "pack.upd", server.Url("/pack.upd"), package.size())));
      server.Serve("/pack.upd", package);
      // Well inside the writes of big.bin: its folder and its file are made first.
      failAt = 10;
      break;
  }
  server.Serve("/m/version.xml", manifest);
  if (c.where == Full::kManifest) FillAt("/m/version.xml", manifest);
  if (c.where == Full::kFileList) FillAt("/list.xml", list);
  if (c.where == Full::kPackage) FillAt("/pack.upd", std::string(5 * kMiB / 2, 'p'));
  if (c.where == Full::kPackageOfAList) FillAt("/a.upd", std::string(3 * kMiB / 2, 'a'));

  ASSERT_TRUE(RunThread(20000));

  // One message, with the real amount; no download error from the library.
  std::vector<std::string> errors;
  for (const std::string& e : view.Events())
    if (e.rfind("error:", 0) == 0) errors.push_back(e);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("磁盘空间不足"), std::string::npos) << errors[0];
  EXPECT_NE(errors[0].find("约需 " + std::to_string(c.mib) + " MB"), std::string::npos) << errors[0];
  EXPECT_TRUE(Boxes().empty());
  EXPECT_GE(LogLinesWith({c.named, "No space left on device"}), 1);
  EXPECT_EQ(LogLinesWith({"The network is busy"}), 0);

  // Nothing was asked for twice, and nothing after the full disk.
  EXPECT_EQ(server.Requests("/m/version.xml"), 1);
  for (const char* path : {"/list.xml", "/pack.upd", "/a.upd"}) EXPECT_LE(server.Requests(path), 1) << path;
  for (const char* path : {"/b.upd", "/pack2.upd"}) EXPECT_EQ(server.Requests(path), 0) << path;

  // What was written of the file is gone, and the installed version stays playable.
  EXPECT_EQ(Left("temp"), std::vector<std::string>{});
  EXPECT_EQ(Left("data/partial"), std::vector<std::string>{});
  EXPECT_FALSE(platform::PathExists(dir / "data/xxurlw/test.gps"));
  EXPECT_FALSE(engine.updatePending);
  const std::vector<std::string> events = view.Events();
  ASSERT_FALSE(events.empty());
  std::string lastEnter;
  for (const std::string& e : events)
    if (e.rfind("enter:", 0) == 0) lastEnter = e;
  EXPECT_EQ(lastEnter, "enter:enable");
  EXPECT_EQ(view.Activities().back(), "gave-up");
  EXPECT_EQ(launcher::VersionInfo::Instance().version, "1.0");
  EXPECT_EQ(platform::GetProfileString(dir / "version.ini", "Version", "Version", ""), "1.0");
}

INSTANTIATE_TEST_SUITE_P(Places, DiskFullTest,
                         ::testing::Values(
                             // A document's own length is all that is known of the update then.
                             DiskFullCase{"Manifest", Full::kManifest, 1, "test.gps"},
                             DiskFullCase{"FileList", Full::kFileList, 1, "test.gps"},
                             // 2.5 MiB of the package and 1 MiB of the next patch's.
                             DiskFullCase{"Package", Full::kPackage, 4, "pack.upd"},
                             // 1.5 MiB of the file and 2 MiB of the one after it in the list.
                             DiskFullCase{"PackageOfAFileList", Full::kPackageOfAList, 4, "a.upd"},
                             // What the package's entries list, not a guess from its few kilobytes.
                             DiskFullCase{"Unpacking", Full::kUnpacking, 6, "big.bin"}),
                         [](const ::testing::TestParamInfo<DiskFullCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
