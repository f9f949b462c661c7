#include "common/download/download.h"

#include <gtest/gtest.h>

#include <string>

#include "support/loopback_server.h"
#include "platform/platform.h"
#include "support/temp_dir.h"

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;
using testing_support::Answer;
using testing_support::LoopbackServer;

namespace {

int g_progressCalls = 0;

int CountProgress(void*, double, double, double, double) {
  ++g_progressCalls;
  return 0;
}

class DownloadToFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.running());
    ASSERT_NE(handle, nullptr);
  }
  void TearDown() override { curl_easy_cleanup(handle); }

  int Download(const std::string& url, const std::string& path, curl_progress_callback progress = nullptr) {
    return DownloadToFile(handle, wxString::FromUTF8(url), wxString::FromUTF8(path), 1, progress);
  }

  LoopbackServer server;
  TempDir dir;
  CURL* handle = curl_easy_init();
};

// One handle for every case, as the callers' retry loops use it: nothing of one call leaks into the next.
TEST_F(DownloadToFileTest, ResultIsOneOnlyForACompleteStatus200AndTheBodyIsKeptEitherWay) {
  struct Case {
    const char* path;
    Answer answer;
    int result;
    std::string file;
  } cases[] = {
      {"/empty", {200, "", "", false}, 1, ""},
      {"/list.xml", {200, "<tarn/>", "", false}, 1, "<tarn/>"},
      {"/gone", {404, "<h1>not here</h1>", "", false}, 0, "<h1>not here</h1>"},
      {"/moved", {302, "moved away", "/list.xml", false}, 0, "moved away"},
      {"/broken", {500, "oops", "", false}, 0, "oops"},
      {"/dropped", {200, "first part", "", true}, 0, "first part"},
  };
  for (const Case& c : cases) server.Set(c.path, c.answer);
  for (const Case& c : cases) {
    const std::string local = dir / "download.bin";
    WriteFile(local, "left over from an earlier attempt");
    EXPECT_EQ(Download(server.Url(c.path), local), c.result) << c.path;
    EXPECT_EQ(ReadFile(local), c.file) << c.path;
    EXPECT_EQ(server.Requests(c.path), 1) << c.path;
  }
  // The redirect was not followed.
  EXPECT_EQ(server.Requests("/list.xml"), 1);
}

TEST_F(DownloadToFileTest, MissingFolderFailsBeforeAnyRequest) {
  server.Serve("/list.xml", "<tarn/>");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Download(server.Url("/list.xml"), dir / "no-such-folder/list.xml"), 0);
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("No such file or directory"), std::string::npos) << said;
  EXPECT_EQ(server.TotalRequests(), 0);
  EXPECT_FALSE(platform::PathExists(dir / "no-such-folder"));
}

TEST_F(DownloadToFileTest, BadAddressesFailAndLeaveAnEmptyFile) {
  for (const std::string& url :
       {std::string(), std::string("not a url"), testing_support::RefusedUrl("/x")}) {
    const std::string local = dir / "out.bin";
    WriteFile(local, "old");
    EXPECT_EQ(Download(url, local), 0) << url;
    EXPECT_TRUE(platform::FileExists(local)) << url;
    EXPECT_EQ(platform::FileSize(local).value_or(99), 0u) << url;
  }
}

TEST_F(DownloadToFileTest, ProgressIsReportedOnlyForTheCallThatGaveAFunction) {
  server.Serve("/big.bin", std::string(256 * 1024, 'x'));
  g_progressCalls = 0;
  EXPECT_EQ(Download(server.Url("/big.bin"), dir / "a.bin", &CountProgress), 1);
  EXPECT_GT(g_progressCalls, 0);
  g_progressCalls = 0;
  EXPECT_EQ(Download(server.Url("/big.bin"), dir / "b.bin"), 1);
  EXPECT_EQ(g_progressCalls, 0);
  EXPECT_EQ(platform::FileSize(dir / "b.bin").value_or(0), 256u * 1024u);
}

}  // namespace
