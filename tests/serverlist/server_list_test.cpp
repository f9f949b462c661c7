/*
 * Checks how ReadServerList turns an XML file in a folder into a ServerAreas list and reports
 * kLoaded, kOtherRoot or kFailed. The fixture writes the text to ServerList.xml in a temp dir and
 * reads it into one areas member shared by all reads of a test, so a failed read can be checked
 * against what an earlier read left. Further cases cover scrambled files, the leading-number
 * parser, and servers dropped with a run.log line because of control characters or texts tarn.ini
 * would give back changed. The last case covers files too deep or too large.
 */
#include "launcher/serverlist/server_list.h"

#include <gtest/gtest.h>

#include <map>

#include "launcher/core/run_log.h"
#include "launcher/core/scramble.h"
#include "platform/platform.h"
#include "support/temp_dir.h"

using launcher::ReadServerList;
using launcher::ServerAreas;
using launcher::ServerListRead;
using testing_support::TempDir;
using testing_support::WriteFile;

class ServerListTest : public ::testing::Test {
 protected:
  // Each call overwrites ServerList.xml; areas keeps whatever the last successful read left.
  ServerListRead Read(const std::string& xml) {
    WriteFile(dir / "ServerList.xml", xml);
    return ReadServerList(wxString::FromUTF8(dir.path()), "ServerList.xml", areas);
  }
  TempDir dir;
  ServerAreas areas;
};

TEST_F(ServerListTest, ReadsAreasAndServersInOrder) {
  // Only lower-case area elements under the root and server elements directly inside an area are
  // read, and attribute names must match case. A nested area, a Server element and a server under
  // the root are skipped.
  ASSERT_EQ(Read(R"(<?xml version="1.0" encoding="UTF-8"?>
<tarn>
  <area pid="12abc" name="电信区">
    <server sid="s1" name="风暴" address="127.0.0.1" chargeIp="127.0.0.2" port="7000" state="2"/>
    <server/>
    <server Name="caps ignored" SID="x" sid="s3"/>
    <Server sid="ignored"/>
    <area pid="9"><server sid="nested"/></area>
  </area>
  <area pid="abc" name="B"/>
  <area><server sid="not read"/></area>
  <server sid="under root ignored"/>
</tarn>)"),
            ServerListRead::kLoaded);
  ASSERT_EQ(areas.size(), 3u);
  // pid takes the leading digits of "12abc".
  EXPECT_EQ(areas[0]->pid, 12);
  EXPECT_EQ(areas[0]->name, "电信区");
  ASSERT_EQ(areas[0]->servers.size(), 3u);
  const auto& s = *areas[0]->servers[0];
  EXPECT_EQ(s.sid, "s1");
  EXPECT_EQ(s.name, "风暴");
  EXPECT_EQ(s.address, "127.0.0.1");
  EXPECT_EQ(s.chargeIp, "127.0.0.2");
  EXPECT_EQ(s.port, "7000");
  EXPECT_EQ(s.state, 2);
  const auto& empty = *areas[0]->servers[1];
  // Missing attributes give empty texts and a state of 0.
  EXPECT_TRUE(empty.sid.empty() && empty.name.empty() && empty.address.empty() && empty.port.empty());
  EXPECT_EQ(empty.state, 0);
  EXPECT_EQ(areas[0]->servers[2]->name, "");
  EXPECT_EQ(areas[0]->servers[2]->sid, "s3");
  EXPECT_EQ(areas[1]->pid, 0);
  EXPECT_TRUE(areas[1]->servers.empty());
  EXPECT_TRUE(areas[2]->servers.empty());  // no attributes: kept, children not read
}

TEST_F(ServerListTest, RootOnlyGivesNoAreas) {
  EXPECT_EQ(Read("<tarn/>"), ServerListRead::kLoaded);
  EXPECT_TRUE(areas.empty());
}

// An other root or a failed read leaves areas as the first read left it, with area "A".
TEST_F(ServerListTest, FailuresAndOtherRootsLeaveThePreviousList) {
  ASSERT_EQ(Read("<tarn><area name='A'><server sid='1'/></area></tarn>"), ServerListRead::kLoaded);
  EXPECT_EQ(Read("<other><area name='B'/></other>"), ServerListRead::kOtherRoot);
  EXPECT_EQ(Read("not xml at all"), ServerListRead::kFailed);
  // An empty file name and a missing file both count as a failed read.
  EXPECT_EQ(ReadServerList(wxString::FromUTF8(dir.path()), "", areas), ServerListRead::kFailed);
  EXPECT_EQ(ReadServerList(wxString::FromUTF8(dir.path()), "missing.xml", areas), ServerListRead::kFailed);
  ASSERT_EQ(areas.size(), 1u);
  EXPECT_EQ(areas[0]->name, "A");
}

TEST_F(ServerListTest, ScrambledListLoadsThroughATemporaryCopyThatIsRemoved) {
  // A leftover .tmp file must not block the read, and the copy made for reading is removed
  // afterwards.
  WriteFile(dir / "ServerList.xml.tmp", "stale copy of an earlier failed attempt");
  const std::string xml = "<tarn><area name='A'><server sid='9' name='x'/></area></tarn>";
  ASSERT_EQ(Read(launcher::ScrambleBytes(xml, launcher::ScrambleKey())), ServerListRead::kLoaded);
  ASSERT_EQ(areas.size(), 1u);
  EXPECT_EQ(areas[0]->servers[0]->sid, "9");
  EXPECT_FALSE(platform::PathExists(dir / "ServerList.xml.tmp"));
}

TEST(ServerListNumbers, LeadingDecimal) {
  struct Case {
    const char* text;
    int value;
  } cases[] = {{"12abc", 12}, {"abc", 0}, {"", 0}, {" -7", -7}, {"+3", 3}, {"99999999999", 2147483647}};
  for (const Case& c : cases) EXPECT_EQ(launcher::LeadingDecimal(c.text), c.value) << c.text;
}

// Server texts go into tarn.ini; a control character in any of them (as a character reference, since
// the parser turns literal line breaks in attributes into blanks) leaves that server out, and only it.
TEST_F(ServerListTest, ServersWhoseTextsHoldControlCharactersAreIgnoredWithALogLine) {
  const char* const values[] = {
      "10.0.0.1&#10;NewUpdateVersionUrl1=http://elsewhere/v.xml",
      "10.0.0.1&#13;NewUpdateVersionUrl1=http://elsewhere/v.xml",
      "10.0.0.1&#13;&#10;NewUpdateVersionUrl1=http://elsewhere/v.xml",
      "10.0.0.1&#10;[Setup]&#10;NewUpdateVersionUrl1=http://elsewhere/v.xml",
      "tab&#9;inside",
      "delete&#127;inside",
  };
  const char* const fields[] = {"address", "port", "chargeIp", "sid", "name"};
  launcher::RunLogTarget* log = launcher::OpenRunLog(wxString::FromUTF8(dir.path()));
  ASSERT_NE(log, nullptr);
  for (const char* value : values) {
    for (const char* field : fields) {
      // The bad server sits between s1 and s2, making it server 1 of area 0 in the log line. The
      // field under test gets the value and the others "x".
      std::string bad = "<server";
      for (const char* other : fields)
        bad += std::string(" ") + other + "='" + (other == field ? value : "x") + "'";
      bad += "/>";
      WriteFile(dir / "ServerList.xml", "<tarn><area name='A'><server sid='s1' name='one'/>" + bad +
                                            "<server sid='s2' name='two'/></area></tarn>");
      ASSERT_EQ(ReadServerList(wxString::FromUTF8(dir.path()), "ServerList.xml", areas, true),
                ServerListRead::kLoaded)
          << field << " = " << value;
      ASSERT_EQ(areas.size(), 1u);
      ASSERT_EQ(areas[0]->servers.size(), 2u) << field << " = " << value;
      EXPECT_EQ(areas[0]->servers[0]->sid, "s1");
      EXPECT_EQ(areas[0]->servers[1]->sid, "s2");
    }
  }
  launcher::CloseRunLog(log);
  const std::string logged = testing_support::ReadFile(dir / "run.log");
  const std::string line = "server 1 of area 0 holds control characters and is ignored";
  std::size_t lines = 0;
  for (std::size_t at = logged.find(line); at != std::string::npos; at = logged.find(line, at + 1)) ++lines;
  // One line for each value and field: 6 x 5 = 30.
  EXPECT_EQ(lines, std::size(values) * std::size(fields));
  // The texts themselves never reach the log.
  EXPECT_EQ(logged.find("NewUpdateVersionUrl1"), std::string::npos);
}

// The chosen server's address, port, chargeIp and sid go into tarn.ini, where the game reads them. One
// that would come back changed (cut, trimmed or unquoted) would start the game with another server than
// the one chosen: such a server is left out, with a line naming it.
TEST_F(ServerListTest, ServersWhoseTextsTarnIniWouldChangeAreIgnoredWithALogLine) {
  // wide254 is 254 characters in 762 bytes: the limit counts characters, so 254 are kept and 255
  // dropped, both for '7' and for "区".
  std::string wide254, wide255;  // three bytes a character
  for (int i = 0; i < 254; ++i) wide254 += "区";
  wide255 = wide254 + "区";
  const struct {
    std::string value;
    bool kept;
  } cases[] = {
      {"", true},
      {"10.0.0.1", true},
      {std::string(254, '7'), true},
      {std::string(255, '7'), false},
      {wide254, true},
      {wide255, false},
      {" 10.0.0.1", false},
      {"10.0.0.1 ", false},
      {"in the middle", true},
      {"\"10.0.0.1\"", false},
      {"'10.0.0.1'", false},
      {"\"10.0.0.1", false},
      {"10.0.0.1'", false},
      {"a\"b'c", true},
  };
  // Attribute values are written inside single quotes, so both quote marks go in as entities.
  const auto escape = [](const std::string& text) {
    std::string out;
    for (const char c : text) out += c == '"' ? "&quot;" : c == '\'' ? "&apos;" : std::string(1, c);
    return out;
  };
  // The name stays 'bad', so the log line can name the server.
  const char* const fields[] = {"address", "port", "chargeIp", "sid"};
  launcher::RunLogTarget* log = launcher::OpenRunLog(wxString::FromUTF8(dir.path()));
  ASSERT_NE(log, nullptr);
  std::map<std::string, int> ignored;
  for (const auto& c : cases) {
    for (const char* field : fields) {
      SCOPED_TRACE(std::string(field) + " = [" + c.value + "]");
      std::string server = "<server name='bad'";
      for (const char* other : fields)
        server += std::string(" ") + other + "='" + (other == field ? escape(c.value) : "x") + "'";
      server += "/>";
      WriteFile(dir / "ServerList.xml", "<tarn><area name='A'><server sid='s1' name='one'/>" + server +
                                            "<server sid='s2' name='two'/></area></tarn>");
      ASSERT_EQ(ReadServerList(wxString::FromUTF8(dir.path()), "ServerList.xml", areas, true),
                ServerListRead::kLoaded);
      ASSERT_EQ(areas.size(), 1u);
      ASSERT_EQ(areas[0]->servers.size(), c.kept ? 3u : 2u);
      EXPECT_EQ(areas[0]->servers.front()->sid, "s1");
      EXPECT_EQ(areas[0]->servers.back()->sid, "s2");
      if (c.kept) {
        // What is kept comes back from tarn.ini as it went in.
        const std::string ini = dir / "tarn.ini";
        ASSERT_TRUE(platform::WriteProfileString(ini, "Setup", "Value", c.value));
        EXPECT_EQ(platform::GetProfileString(ini, "Setup", "Value", "none"), c.value);
      } else {
        ++ignored[field];
      }
    }
  }
  launcher::CloseRunLog(log);
  const std::string logged = testing_support::ReadFile(dir / "run.log");
  for (const char* field : fields) {
    // Eight cases are dropped for each field (two too long, two with blanks at an end, four with
    // quotes at an end), so eight lines each.
    const std::string line = std::string("server 1 \"bad\" of area 0 is ignored: its ") + field + " would";
    int lines = 0;
    for (std::size_t at = logged.find(line); at != std::string::npos; at = logged.find(line, at + 1)) ++lines;
    EXPECT_EQ(lines, ignored[field]) << field;
  }
}

TEST_F(ServerListTest, ListsNestedTooDeepOrTooLargeDoNotRead) {
  ASSERT_EQ(Read("<tarn><area name='A'><server sid='1'/></area></tarn>"), ServerListRead::kLoaded);
  std::string deep;
  // A million nested elements make the read fail and leave list "A".
  for (int i = 0; i < 1000000; ++i) deep += "<a>";
  EXPECT_EQ(Read("<tarn><area name='B'>" + deep + "</area></tarn>"), ServerListRead::kFailed);
  // That many blanks inside the root tags put the file over the byte limit.
  EXPECT_EQ(Read("<tarn>" + std::string(launcher::kServerListByteLimit, ' ') + "</tarn>"),
            ServerListRead::kFailed);
  ASSERT_EQ(areas.size(), 1u);
  EXPECT_EQ(areas[0]->name, "A");
}
