/*
 * Exercises the run log that OpenRunLog creates as run.log in a folder, where every line gets a
 * date-time stamp and a CR LF ending, error lines get "Error: " and the TARN_LOG_* macros add the
 * source file name and line. Logging goes to the file only between OpenRunLog and CloseRunLog.
 * Each open empties the file, and a folder that cannot hold it gives null with no current target.
 * Writers on two threads must each produce whole lines.
 */
#include "launcher/core/run_log.h"

#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "support/temp_dir.h"

using testing_support::ReadFile;

namespace {

// Splits on CR LF and marks a trailing piece without one with "<no CR LF>", so a line missing its
// ending fails the later checks; empty text gives no lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start) + "<no CR LF>");
      break;
    }
    lines.push_back(text.substr(start, end - start));
    // Skips both bytes of the CR LF separator.
    start = end + 2;
  }
  return lines;
}

}  // namespace

TEST(RunLog, LinesHaveTimeLevelPositionAndCrLf) {
  testing_support::TempDir dir;
  launcher::RunLogTarget* log = launcher::OpenRunLog(wxString::FromUTF8(dir.path()));
  ASSERT_NE(log, nullptr);
  TARN_LOG_MESSAGE(" %s", "launcher started!");
  TARN_LOG_ERROR(" load tarn.ini error");
  wxLogError("Can't create the update thread!");
  launcher::CloseRunLog(log);
  // Comes after CloseRunLog, so it must not reach the file; the count of three below checks that.
  wxLogMessage("after close");

  const auto lines = Lines(ReadFile(dir / "run.log"));
  ASSERT_EQ(lines.size(), 3u);
  const std::regex stamp(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}: )");
  for (const auto& line : lines) EXPECT_TRUE(std::regex_search(line, stamp)) << line;
  EXPECT_TRUE(std::regex_search(lines[0], std::regex(R"(: run_log_test\.cpp\(\d+\): launcher started!$)")))
      << lines[0];
  EXPECT_TRUE(
      std::regex_search(lines[1], std::regex(R"(: Error: run_log_test\.cpp\(\d+\): load tarn\.ini error$)")))
      << lines[1];
  // A plain wxLogError carries no file position, only the "Error: " marker.
  EXPECT_TRUE(std::regex_search(lines[2], std::regex(R"(: Error: Can't create the update thread!$)")))
      << lines[2];
}

TEST(RunLog, EachRunEmptiesTheFile) {
  testing_support::TempDir dir;
  // Both runs open the same folder, so the second open must empty what the first wrote.
  for (const char* text : {"first run", "second run"}) {
    launcher::RunLogTarget* log = launcher::OpenRunLog(wxString::FromUTF8(dir.path()));
    ASSERT_NE(log, nullptr);
    wxLogMessage("%s", text);
    launcher::CloseRunLog(log);
  }
  const auto lines = Lines(ReadFile(dir / "run.log"));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("second run"), std::string::npos);
}

TEST(RunLog, AFolderThatCannotHoldTheFileDisablesLogging) {
  testing_support::TempDir dir;
  // The trailing slash names a folder that does not exist.
  EXPECT_EQ(launcher::OpenRunLog(wxString::FromUTF8(dir / "missing/")), nullptr);
  EXPECT_EQ(launcher::CurrentRunLog(), nullptr);
}

TEST(RunLog, TwoThreadsNeverInterleaveInsideALine) {
  testing_support::TempDir dir;
  launcher::RunLogTarget* log = launcher::OpenRunLog(wxString::FromUTF8(dir.path()));
  ASSERT_NE(log, nullptr);
  constexpr int kLines = 200;
  auto writer = [log](char fill) {
    // Each thread makes the shared target active for itself before it logs.
    wxLog::SetThreadActiveTarget(log);  // as a worker thread does when it starts
    for (int i = 0; i < kLines; ++i) wxLogError("%s", std::string(120, fill));
    wxLog::SetThreadActiveTarget(nullptr);
  };
  std::thread a(writer, 'a'), b(writer, 'b');
  a.join();
  b.join();
  launcher::CloseRunLog(log);
  const auto lines = Lines(ReadFile(dir / "run.log"));
  // 2 × 200 = 400 lines; a torn or merged line would change the count or fail the full match
  // below.
  ASSERT_EQ(lines.size(), 2u * kLines);
  const std::regex whole(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}: Error: (a{120}|b{120})$)");
  for (const auto& line : lines) ASSERT_TRUE(std::regex_match(line, whole)) << line;
}
