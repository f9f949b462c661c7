#include "common/download/download.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/fault_server.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"

using testing_support::Answer;
using testing_support::LoopbackServer;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

int g_progressCalls = 0;

int CountProgress(void*, double, double, double, double) {
  ++g_progressCalls;
  return 0;
}

int StopAtOnce(void*, double, double, double, double) {
  ++g_progressCalls;
  return 1;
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
  int Download(const std::string& url, const std::string& path, const TransferLimits& limits,
               curl_progress_callback progress = nullptr) {
    return DownloadToFile(handle, wxString::FromUTF8(url), wxString::FromUTF8(path), 1, progress, limits);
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

TEST_F(DownloadToFileTest, BodiesBeyondTheLimitFailAndStopAtIt) {
  using testing_support::Fault;
  testing_support::FaultServer faults;
  ASSERT_TRUE(faults.running());
  server.Serve("/announced.bin", std::string(10000, 'a'));
  server.Serve("/exact.bin", std::string(1000, 'e'));
  faults.Set("/endless.bin", {Fault::kEndless, "", 0});
  TransferLimits limits;
  limits.maxBytes = 1000;
  struct Case {
    std::string url;
    int result;
  } cases[] = {
      {server.Url("/announced.bin"), 0},  // refused on its announced length
      {server.Url("/exact.bin"), 1},
      {faults.Url("/endless.bin"), 0},  // no length announced: cut off while it arrives
  };
  for (const Case& c : cases) {
    const std::string local = dir / "limited.bin";
    EXPECT_EQ(Download(c.url, local, limits), c.result) << c.url;
    EXPECT_LE(platform::FileSize(local).value_or(0), 1000u) << c.url;
  }
  // The limit belongs to that call: the same handle fetches a larger body with the defaults.
  server.Serve("/big.bin", std::string(256 * 1024, 'x'));
  EXPECT_EQ(Download(server.Url("/big.bin"), dir / "big.bin"), 1);
  EXPECT_EQ(platform::FileSize(dir / "big.bin").value_or(0), 256u * 1024u);
}

TEST_F(DownloadToFileTest, StalledTricklingAndShortTransfersFail) {
  using testing_support::Fault;
  testing_support::FaultServer faults;
  ASSERT_TRUE(faults.running());
  const std::string body(2000, 'b');
  faults.Set("/stall", {Fault::kStallAfterHeaders, body, 0});
  faults.Set("/trickle", {Fault::kTrickle, body, 300});
  faults.Set("/short", {Fault::kShortBody, body, 0});
  faults.Set("/half", {Fault::kHalfThenSilence, body, 0});
  // A one-second window keeps the suite quick; the defaults only differ in the numbers.
  TransferLimits limits;
  limits.lowSpeedBytes = 100;
  limits.lowSpeedSeconds = 1;
  for (const char* path : {"/stall", "/trickle", "/short", "/half"}) {
    EXPECT_EQ(Download(faults.Url(path), dir / "slow.bin", limits), 0) << path;
    EXPECT_EQ(faults.Requests(path), 1) << path;
  }
}

TEST_F(DownloadToFileTest, AProgressFunctionThatAsksToStopEndsTheTransfer) {
  testing_support::FaultServer faults;
  ASSERT_TRUE(faults.running());
  faults.Set("/stall", {testing_support::Fault::kStallAfterHeaders, "never sent", 0});
  g_progressCalls = 0;
  EXPECT_EQ(Download(faults.Url("/stall"), dir / "stopped.bin", &StopAtOnce), 0);
  EXPECT_EQ(g_progressCalls, 1);  // the transfer ended at the first call
}

// Records what a resumed transfer hands over besides the file.
struct SeenBody : BodyObserver {
  void Restart() override {
    ++restarts;
    bytes.clear();
  }
  void Add(const char* data, size_t size) override { bytes.append(data, size); }
  int restarts = 0;
  std::string bytes;
};

// The file holds the first part of the body already; what the next call asks for and keeps depends on
// the server's answer.
TEST_F(DownloadToFileTest, AResumedDownloadKeepsTheFileOnlyWhereTheAnswerFitsIt) {
  std::string body(3000, '\0');
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 23);
  struct Case {
    const char* what;
    bool ranges;
    int status;
    curl_off_t had;
    int result;
    std::string file;
    curl_off_t fileBytes;  // where a next call could go on from
    std::string seen;      // what the observer got after the call began
    int restarts;
  } cases[] = {
      {"the rest", true, 200, 1000, 1, body, 3000, body.substr(1000), 0},
      {"whole again", false, 200, 1000, 1, body, 3000, body, 1},
      {"all there", true, 200, 3000, 1, body, 3000, "", 0},
      {"server error", false, 503, 1000, 0, body.substr(0, 1000), 1000, "", 0},
      {"shorter file", true, 200, 5000, 1, body, 3000, body, 1},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string path = "/r" + std::to_string(++n);
    Answer answer;
    answer.status = c.status;
    answer.body = body;
    answer.ranges = c.ranges;
    server.Set(path, answer);
    // The file holds 1000 bytes, or all 3000; "shorter file" claims 5000 of its 1000.
    WriteFile(dir / "part", body.substr(0, c.had == 3000 ? 3000 : 1000));
    SeenBody seen;
    ResumeState resume;
    resume.fileBytes = c.had;
    resume.observer = &seen;
    EXPECT_EQ(DownloadToFileResuming(handle, wxString::FromUTF8(server.Url(path)),
                                     wxString::FromUTF8(dir / "part"), 1, nullptr, TransferLimits(), resume),
              c.result)
        << c.what;
    EXPECT_TRUE(ReadFile(dir / "part") == c.file) << c.what;
    EXPECT_EQ(resume.fileBytes, c.fileBytes) << c.what;
    EXPECT_TRUE(seen.bytes == c.seen) << c.what;
    EXPECT_EQ(seen.restarts, c.restarts) << c.what;
  }
  // A call without bytes to go on from asks for no range, as before.
  Answer plain;
  plain.body = "plain";
  plain.ranges = true;
  server.Set("/plain", plain);
  EXPECT_EQ(Download(server.Url("/plain"), dir / "plain"), 1);
  EXPECT_EQ(server.RangesAsked("/plain"), std::vector<std::string>{""});
}

// A file that cannot be made, cut or written for lack of space is told apart from every other failure
// of the file, so that the callers stop trying at once; what the file holds stays as the result says.
TEST_F(DownloadToFileTest, AFullDiskIsToldApartFromOtherFailuresOfTheFile) {
  const std::string body(100000, 'b');
  struct Case {
    const char* what;
    curl_off_t had;   // bytes of the body already in the file, gone on from
    bool ranges;      // the server answers a range with the rest
    bool atCreation;  // the file's creation fails; else the first change to it once the request is in
    int error;
    bool diskFull;
    int requests;
    curl_off_t fileBytes;  // where a next call could go on from
    curl_off_t announced;
  } cases[] = {
      {"creation, no space", 0, false, true, ENOSPC, true, 0, 0, -1},
      {"creation, over the quota", 0, false, true, EDQUOT, true, 0, 0, -1},
      {"creation, not allowed", 0, false, true, EACCES, false, 0, 0, -1},
      {"first write, no space", 0, false, false, ENOSPC, true, 1, 0, 100000},
      {"first write, over the quota", 0, false, false, EDQUOT, true, 1, 0, 100000},
      {"first write, input/output error", 0, false, false, EIO, false, 1, 0, 100000},
      {"the rest after a part, no space", 1000, true, false, ENOSPC, true, 1, 1000, 100000},
      {"emptying a part to start again, no space", 1000, false, false, ENOSPC, true, 1, 1000, -1},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = "/f" + std::to_string(++n);
    Answer answer;
    answer.body = body;
    answer.ranges = c.ranges;
    if (!c.atCreation) {
      const int error = c.error;
      answer.beforeAnswer = [error] {
        platform::SetFileFaultForTesting(platform::FileFault::kFail, 1, error);
      };
    }
    server.Set(path, answer);
    const std::string local = dir / "part";
    WriteFile(local, body.substr(0, static_cast<std::size_t>(c.had)));
    if (c.atCreation) platform::SetFileFaultForTesting(platform::FileFault::kFail, 1, c.error);
    ResumeState resume;
    resume.fileBytes = c.had;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(DownloadToFileResuming(handle, wxString::FromUTF8(server.Url(path)), wxString::FromUTF8(local),
                                     1, nullptr, TransferLimits(), resume),
              0);
    ::testing::internal::GetCapturedStderr();
    platform::SetFileFaultForTesting(platform::FileFault::kNone);
    EXPECT_EQ(resume.diskFull, c.diskFull);
    EXPECT_FALSE(resume.overLimit);
    EXPECT_EQ(server.Requests(path), c.requests);
    EXPECT_EQ(resume.fileBytes, c.fileBytes);
    EXPECT_EQ(resume.announcedBytes, c.announced);
    EXPECT_TRUE(ReadFile(local) == body.substr(0, static_cast<std::size_t>(c.fileBytes)));
  }
  // The next call with space works as ever.
  ResumeState again;
  EXPECT_EQ(DownloadToFileResuming(handle, wxString::FromUTF8(server.Url("/f1")),
                                   wxString::FromUTF8(dir / "part"), 1, nullptr, TransferLimits(), again),
            1);
  EXPECT_FALSE(again.diskFull);
  EXPECT_EQ(again.announcedBytes, 100000);
  EXPECT_TRUE(ReadFile(dir / "part") == body);
}

}  // namespace
