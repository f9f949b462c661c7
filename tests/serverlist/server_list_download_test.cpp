#include "launcher/serverlist/server_list_download.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>

#include "common/download/backoff.h"
#include "launcher/core/shared_state.h"
#include "platform/platform.h"
#include "support/fault_server.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"

using testing_support::LoopbackServer;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

class ServerListDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Ten passes over a failing address one after the other, without the real pauses between them.
    SetBackoffForTesting(1, 1);
    WriteFile(dir / "ServerList.xml", kept);
  }
  void TearDown() override { ResetBackoffForTesting(); }
  bool Download(const std::string& url1, const std::string& url2) {
    return launcher::DownLoadServerListFile(wxString::FromUTF8(dir.path()), url1, url2, false);
  }
  void ExpectKeptUnchangedAndNoTemp() {
    EXPECT_EQ(ReadFile(dir / "ServerList.xml"), kept);
    EXPECT_FALSE(platform::PathExists(dir / "ServerListTemp.xml"));
  }

  const std::string kept = "<tarn><area name='old'/></tarn>";
  TempDir dir;
  LoopbackServer server;
};

TEST_F(ServerListDownloadTest, FirstAddressFailingWithoutASecondMakesTenRequests) {
  EXPECT_FALSE(Download(server.Url("/missing.xml"), ""));
  EXPECT_EQ(server.Requests("/missing.xml"), 10);
  ExpectKeptUnchangedAndNoTemp();
}

TEST_F(ServerListDownloadTest, SecondAddressAnsweringSucceedsAfterTwoRequests) {
  server.Serve("/list.xml", "<tarn/>");
  EXPECT_TRUE(Download(server.Url("/missing.xml"), server.Url("/list.xml")));
  EXPECT_EQ(server.TotalRequests(), 2);
  EXPECT_EQ(ReadFile(dir / "ServerList.xml"), "<tarn/>");
  EXPECT_FALSE(platform::PathExists(dir / "ServerListTemp.xml"));
}

TEST_F(ServerListDownloadTest, BodiesOfThreeBytesOrErrorPagesNeverReplaceTheList) {
  server.Serve("/short.xml", "abc");
  EXPECT_FALSE(Download(server.Url("/short.xml"), ""));
  EXPECT_EQ(server.Requests("/short.xml"), 1);
  ExpectKeptUnchangedAndNoTemp();

  server.Serve("/gone.xml", std::string(5000, 'e'), 404);
  EXPECT_FALSE(Download(server.Url("/gone.xml"), ""));
  ExpectKeptUnchangedAndNoTemp();
}

TEST_F(ServerListDownloadTest, AFourByteBodyReplacesTheList) {
  server.Serve("/four.xml", "abcd");
  EXPECT_TRUE(Download(server.Url("/four.xml"), ""));
  EXPECT_EQ(ReadFile(dir / "ServerList.xml"), "abcd");
}

// A server that stalls or trickles cannot hold the list's thread: the passes end at the time limit,
// or at once when the launcher closes, and the kept list stays as it was.
TEST_F(ServerListDownloadTest, AStalledServerEndsAtTheTimeLimitOrWhenTheLauncherCloses) {
  testing_support::FaultServer faults;
  ASSERT_TRUE(faults.running());
  faults.Set("/stall.xml", {testing_support::Fault::kStallAfterHeaders, "<tarn/>", 0});
  faults.Set("/trickle.xml", {testing_support::Fault::kTrickle, "<tarn><area name='new'/></tarn>", 500});
  const wxString folder = wxString::FromUTF8(dir.path());
  EXPECT_FALSE(launcher::DownLoadServerListFile(folder, faults.Url("/stall.xml"), faults.Url("/trickle.xml"),
                                                false, 1000));
  EXPECT_EQ(faults.Requests("/stall.xml"), 1);
  ExpectKeptUnchangedAndNoTemp();

  std::thread closer([&faults] {
    if (faults.WaitForRequests("/stall.xml", 2, 20000)) launcher::RequestStop();
  });
  EXPECT_FALSE(launcher::DownLoadServerListFile(folder, faults.Url("/stall.xml"), "", false));
  closer.join();
  launcher::ResetStopForTesting();
  EXPECT_EQ(faults.Requests("/stall.xml"), 2);
  ExpectKeptUnchangedAndNoTemp();
}

TEST_F(ServerListDownloadTest, AnEndlessListIsCutOffAndNeverReplacesTheKeptOne) {
  testing_support::FaultServer faults;
  ASSERT_TRUE(faults.running());
  faults.Set("/endless.xml", {testing_support::Fault::kEndless, "", 0});
  EXPECT_FALSE(Download(faults.Url("/endless.xml"), ""));
  EXPECT_EQ(faults.Requests("/endless.xml"), 10);
  ExpectKeptUnchangedAndNoTemp();
}

// Between passes the list waits longer each time, and a closing launcher ends such a wait at once.
TEST_F(ServerListDownloadTest, PassesPauseLongerEachTimeAndAClosingLauncherEndsThePause) {
  SetBackoffForTesting(20, 160);
  EXPECT_FALSE(Download(server.Url("/missing.xml"), ""));
  const auto times = server.RequestTimes("/missing.xml");
  ASSERT_EQ(times.size(), 10u);
  std::uint32_t nominal = 20;
  for (std::size_t i = 1; i < times.size(); ++i) {
    EXPECT_GE(times[i] - times[i - 1], std::chrono::milliseconds(nominal * 3 / 4)) << "pause " << i;
    nominal = std::min<std::uint32_t>(nominal * 2, 160);
  }

  // A minute's pause, which only the close can end in the time this test gives it.
  SetBackoffForTesting(60000, 60000);
  const std::uint64_t waits = RetryWaitsForTesting();
  std::thread closer([waits] {
    for (int i = 0; i < 4000 && RetryWaitsForTesting() == waits; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    launcher::RequestStop();
  });
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(Download(server.Url("/closed.xml"), ""));
  const auto took = std::chrono::steady_clock::now() - started;
  closer.join();
  launcher::ResetStopForTesting();
  EXPECT_EQ(server.Requests("/closed.xml"), 1);
  EXPECT_EQ(RetryWaitsForTesting(), waits + 1);
  EXPECT_LT(took, std::chrono::seconds(30));
  ExpectKeptUnchangedAndNoTemp();
}

// An address that is no web address asks no server: the passes need no pause.
TEST_F(ServerListDownloadTest, PassesOverNoWebAddressDoNotPause) {
  SetBackoffForTesting(60000, 60000);
  const std::uint64_t waits = RetryWaitsForTesting();
  EXPECT_FALSE(Download("", ""));
  EXPECT_FALSE(Download("ftp://127.0.0.1/list.xml", ""));
  EXPECT_EQ(RetryWaitsForTesting(), waits);
  ExpectKeptUnchangedAndNoTemp();
}

// Every step of fetching and saving the list goes through the platform's file layer: a failure at any
// one of them, or a process that dies there, leaves a whole list (the kept one or the new one), and the
// next download finishes the job.
TEST_F(ServerListDownloadTest, AFailureOrADeathAtAnyStepOfTheSaveLeavesAWholeList) {
  const std::string fresh = "<tarn><area name='new'/></tarn>";
  server.Serve("/list.xml", fresh);
  platform::SetFileFaultForTesting(platform::FileFault::kNone);
  ASSERT_TRUE(Download(server.Url("/list.xml"), ""));
  const std::uint64_t steps = platform::FileOperationsForTesting();
  ASSERT_GE(steps, 3u);  // at least: create the part, write it, put it in place
  for (platform::FileFault fault : {platform::FileFault::kFail, platform::FileFault::kCrash}) {
    for (std::uint64_t n = 1; n <= steps; ++n) {
      SCOPED_TRACE(testing::Message()
                   << (fault == platform::FileFault::kFail ? "fail" : "death") << " at " << n);
      WriteFile(dir / "ServerList.xml", kept);
      platform::SetFileFaultForTesting(fault, n);
      Download(server.Url("/list.xml"), "");
      platform::SetFileFaultForTesting(platform::FileFault::kNone);
      const std::string list = ReadFile(dir / "ServerList.xml");
      EXPECT_TRUE(list == kept || list == fresh) << list;
      if (fault == platform::FileFault::kFail) {
        EXPECT_FALSE(platform::PathExists(dir / "ServerListTemp.xml"));
      }
      EXPECT_TRUE(Download(server.Url("/list.xml"), ""));
      EXPECT_EQ(ReadFile(dir / "ServerList.xml"), fresh);
      EXPECT_FALSE(platform::PathExists(dir / "ServerListTemp.xml"));
    }
  }
}
