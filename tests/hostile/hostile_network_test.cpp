// The update engine and the patch library's real patch object against a server that stalls,
// trickles, sends without end, closes early, nests its documents a million deep or sends half a
// package: whatever it does, the update ends by the phase limit with EnterGameBtn enabled, and it
// ends at once when the launcher closes.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "real_patch_fixture.h"
#include "support/fault_server.h"

using testing_support::Fault;
using testing_support::FaultAnswer;
using testing_support::FaultServer;
using Events = std::vector<std::string>;

namespace {

const char kPatchFailed[] = "错误: 下载补丁发生错误";

std::string Manifest(const std::string& entryContent) {
  return "<manifest><patch><version value='1.1'/>" + entryContent + "</patch></manifest>";
}
std::string Package(const std::string& url, const std::string& more = "") {
  return "<filedetails name='pack.upd' local='game' url='" + url + "' " + more + "/>";
}

class HostileNetworkTest : public RealPatchEngineTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(faults.running());
    RealPatchEngineTest::SetUp();
    engine.updateVersionUrl1 = wxString::FromUTF8(faults.Url("/m/version.xml"));
    engine.phaseLimitMs = 1000;
  }

  // Runs the update thread to its end, given by default the phase limit and ample time beyond.
  bool RunThread(std::uint32_t waitMs = 0) {
    return RealPatchEngineTest::RunThread(waitMs == 0 ? engine.phaseLimitMs + 20000 : waitMs);
  }

  int CountLogLines(const std::string& text) {
    const std::string all = testing_support::ReadFile(dir / "run.log");
    int n = 0;
    for (std::size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
    return n;
  }

  FaultServer faults;
};

std::string MillionDeep() {
  std::string xml;
  xml.reserve(3000000);
  for (int i = 0; i < 1000000; ++i) xml += "<a>";
  return xml;
}

// Where the server misbehaves: the manifest itself, the file list it names, or the package.
enum class Target { kManifest, kFileList, kPackage };

struct HostileCase {
  const char* name;
  Target target;
  Fault fault;
  bool deep;            // the document is a million elements deep instead
  bool packageFailure;  // the attempts fail on their own, so the player is told before the time-out
};

class HostileServerTest : public HostileNetworkTest, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileServerTest, TheUpdateEndsByThePhaseLimitInTheRightState) {
  const HostileCase& c = GetParam();
  const std::string package(2000, 'p');
  const std::string list =
      "<list><item name='pack.upd' local='game' url='" + faults.Url("/pack.upd") + "'/></list>";
  FaultAnswer manifest{Fault::kNone, Manifest(Package(faults.Url("/pack.upd"), "size='2000'")), 1000};
  FaultAnswer fileList{Fault::kNone, list, 1000};
  FaultAnswer pack{Fault::kNone, package, 1000};
  switch (c.target) {
    case Target::kManifest:
      manifest = {c.fault, c.deep ? MillionDeep() : manifest.body, 1000};
      break;
    case Target::kFileList:
      manifest.body = Manifest("<files url='" + faults.Url("/list.xml") + "'/>");
      fileList = {c.fault, c.deep ? MillionDeep() : list, 1000};
      break;
    case Target::kPackage:
      pack = {c.fault, package, 1000};
      break;
  }
  faults.Set("/m/version.xml", manifest);
  faults.Set("/list.xml", fileList);
  faults.Set("/pack.upd", pack);

  ASSERT_TRUE(RunThread());
  if (c.target == Target::kManifest) {
    EXPECT_EQ(view.Events(), (Events{"enter:enable"}));
  } else {
    EXPECT_EQ(view.Events(), (Events{"check-completed", "enter:disable", "enter:enable"}));
  }
  EXPECT_FALSE(engine.updatePending);
  EXPECT_EQ(CountLogLines("The network is busy,please update again later!"), 1);
  EXPECT_LE(platform::FileSize(dir / "data/xxurlw/test.gps").value_or(0),
            static_cast<std::uint64_t>(kDocumentByteLimit));
  EXPECT_LE(platform::FileSize(dir / "game/pack.upd").value_or(0), 2000u);
  // A transfer ended by the time limit is no download error; one that failed on its own is.
  const std::vector<std::string> shown = Boxes();
  if (c.packageFailure) {
    EXPECT_FALSE(shown.empty());
    for (const std::string& box : shown) EXPECT_EQ(box, kPatchFailed);
  } else {
    EXPECT_TRUE(shown.empty());
  }
  EXPECT_EQ(launcher::VersionInfo::Instance().version, "1.0");
}

INSTANTIATE_TEST_SUITE_P(
    Faults, HostileServerTest,
    ::testing::Values(
        HostileCase{"ManifestStallsAfterTheHeaders", Target::kManifest, Fault::kStallAfterHeaders, false,
                    false},
        HostileCase{"ManifestTrickles", Target::kManifest, Fault::kTrickle, false, false},
        HostileCase{"ManifestNeverEnds", Target::kManifest, Fault::kEndless, false, false},
        HostileCase{"ManifestShorterThanItsLength", Target::kManifest, Fault::kShortBody, false, false},
        HostileCase{"ManifestAMillionDeep", Target::kManifest, Fault::kNone, true, false},
        HostileCase{"FileListStalls", Target::kFileList, Fault::kStallAfterHeaders, false, false},
        HostileCase{"FileListAMillionDeep", Target::kFileList, Fault::kNone, true, false},
        HostileCase{"PackageStallsAfterTheHeaders", Target::kPackage, Fault::kStallAfterHeaders, false,
                    false},
        HostileCase{"PackageTrickles", Target::kPackage, Fault::kTrickle, false, false},
        HostileCase{"HalfAPackageThenSilence", Target::kPackage, Fault::kHalfThenSilence, false, false},
        HostileCase{"PackageNeverEnds", Target::kPackage, Fault::kEndless, false, true},
        HostileCase{"PackageShorterThanItsLength", Target::kPackage, Fault::kShortBody, false, true}),
    [](const ::testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

// Closing the launcher ends a transfer under way at once, with no message, whatever time is left.
TEST_F(HostileNetworkTest, ClosingTheLauncherEndsAStalledTransferAtOnce) {
  engine.phaseLimitMs = 360000;
  faults.Set("/m/version.xml", {Fault::kNone, Manifest(Package(faults.Url("/pack.upd"))), 0});
  faults.Set("/pack.upd", {Fault::kStallAfterHeaders, std::string(2000, 'p'), 0});
  std::thread closer([this] {
    if (faults.WaitForRequests("/pack.upd", 1, 20000)) launcher::RequestStop();
  });
  // Far less than the phase limit: only the close can end the thread in this time.
  const bool ended = RunThread(10000);
  closer.join();
  EXPECT_TRUE(ended);
  EXPECT_EQ(faults.Requests("/pack.upd"), 1);
  EXPECT_EQ(view.Events(), (Events{"check-completed", "enter:disable"}));
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(CountLogLines("The network is busy,please update again later!"), 0);
}

}  // namespace
