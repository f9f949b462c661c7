/*
 * Tests the ini profile functions: lookups with defaults, case-insensitive names, trimming and
 * quote removal, the 254-character cap, listing sections, writes that replace one key and keep the
 * rest, refusal of entries that would change the file's structure, and writes that stay whole
 * under injected faults and keep the file's permissions. Written files use CRLF line ends. The
 * fault test counts the write's steps through the same seam as the file tests, so it relies on the
 * write going through several counted operations.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/platform.h"
#include "support/temp_dir.h"

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

TEST(Profile, MissingFileOrKeyGivesDefault) {
  TempDir dir;
  // A missing file and a missing key in an existing section both give the default.
  EXPECT_EQ(platform::GetProfileString(dir / "none.ini", "Addr", "Key", "dflt"), "dflt");
  WriteFile(dir / "a.ini", "[Addr]\r\nOther=1\r\n");
  EXPECT_EQ(platform::GetProfileString(dir / "a.ini", "Addr", "Key", "dflt"), "dflt");
}

TEST(Profile, NamesMatchWithoutCaseAndValuesAreTrimmed) {
  TempDir dir;
  // Section and key match despite case, spaces around key and value are dropped, and enclosing
  // double quotes are removed.
  WriteFile(dir / "a.ini", "[ADDR]\r\n  serverlisturl1 =  http://x/list.xml  \r\n[Web]\r\nA=\"quoted\"\r\n");
  EXPECT_EQ(platform::GetProfileString(dir / "a.ini", "Addr", "ServerListUrl1", ""), "http://x/list.xml");
  EXPECT_EQ(platform::GetProfileString(dir / "a.ini", "web", "a", ""), "quoted");
}

TEST(Profile, PresentButEmptyValueIsEmptyNotDefault) {
  TempDir dir;
  WriteFile(dir / "a.ini", "[Addr]\nServerListUrl1=\n");
  EXPECT_EQ(platform::GetProfileString(dir / "a.ini", "Addr", "ServerListUrl1", "dflt"), "");
}

TEST(Profile, LongValuesAreCutTo254Characters) {
  TempDir dir;
  const std::string value(300, 'x');
  WriteFile(dir / "a.ini", "[Web]\nTopUrl=" + value + "\n");
  // The 300 'x' come back as the first 254.
  EXPECT_EQ(platform::GetProfileString(dir / "a.ini", "Web", "TopUrl", ""), std::string(254, 'x'));
  // Characters, not bytes: a multi-byte character is never split.
  std::string wide;
  for (int i = 0; i < 300; ++i) wide += "\xE6\xB8\xB8";  // one CJK character each
  WriteFile(dir / "b.ini", "[Web]\nTopUrl=" + wide + "\n");
  // Each character here is three bytes, so 254 characters are 762 bytes; a byte cap would have
  // stopped at 254.
  EXPECT_EQ(platform::GetProfileString(dir / "b.ini", "Web", "TopUrl", "").size(), 254u * 3);
}

TEST(Profile, SectionNamesInFileOrder) {
  TempDir dir;
  // The three bytes before the first bracket must not hide the 'Setup' section, and a ';' line is
  // no section.
  WriteFile(dir / "a.ini", "\xEF\xBB\xBF[Setup]\nA=1\n; comment\n[Version]\nVersion=1.0\n");
  EXPECT_EQ(platform::GetProfileSectionNames(dir / "a.ini"), (std::vector<std::string>{"Setup", "Version"}));
  WriteFile(dir / "plain.ini", "no sections at all\n");
  // A file without sections and a missing file both give an empty list.
  EXPECT_TRUE(platform::GetProfileSectionNames(dir / "plain.ini").empty());
  EXPECT_TRUE(platform::GetProfileSectionNames(dir / "missing.ini").empty());
}

TEST(Profile, WriteCreatesFileAndReplacesOnlyTheKey) {
  TempDir dir;
  const std::string ini = dir / "version.ini";
  ASSERT_TRUE(platform::WriteProfileString(ini, "Version", "Version", "0.0"));
  ASSERT_TRUE(platform::WriteProfileString(ini, "Version", "LVersion", "0.0"));
  ASSERT_TRUE(platform::WriteProfileString(ini, "Other", "K", "v"));
  // Lower-case 'version' finds the existing section and key, so the value changes in place and no
  // second entry is added.
  ASSERT_TRUE(platform::WriteProfileString(ini, "version", "version", "1.2"));
  EXPECT_EQ(platform::GetProfileString(ini, "Version", "Version", ""), "1.2");
  EXPECT_EQ(platform::GetProfileString(ini, "Version", "LVersion", ""), "0.0");
  EXPECT_EQ(platform::GetProfileString(ini, "Other", "K", ""), "v");
  // The file keeps the order of insertion within and across sections and ends every line with
  // CRLF.
  EXPECT_EQ(ReadFile(ini), "[Version]\r\nVersion=1.2\r\nLVersion=0.0\r\n[Other]\r\nK=v\r\n");
}

// A line break in any part of an entry would add lines, keys or sections of its own.
TEST(Profile, WritesThatWouldChangeTheFileStructureAreRefused) {
  TempDir dir;
  const std::string ini = dir / "tarn.ini";
  const std::string before = "[Setup]\r\nServerAddr=10.0.0.1\r\n";
  WriteFile(ini, before);
  struct Case {
    std::string section, key, value;
  } cases[] = {
      {"Setup", "ServerAddr", "10.0.0.1\nNewUpdateVersionUrl1=http://elsewhere/v.xml"},
      {"Setup", "ServerAddr", "10.0.0.1\rNewUpdateVersionUrl1=http://elsewhere/v.xml"},
      {"Setup", "ServerAddr", "10.0.0.1\r\nNewUpdateVersionUrl1=http://elsewhere/v.xml"},
      {"Setup", "ServerAddr", "10.0.0.1\n[Other]\nKey=1"},
      {"Setup", "ServerAddr", std::string("10.0.0.1\0tail", 13)},
      {"Setup", "Server\nAddr", "10.0.0.2"},
      {"Setup\n[Other]", "ServerAddr", "10.0.0.2"},
  };
  for (const Case& c : cases) {
    // Each case puts a line break or an embedded NUL in the value, key or section; the write is
    // refused and the file stays byte for byte the same.
    EXPECT_FALSE(platform::WriteProfileString(ini, c.section, c.key, c.value)) << c.value;
    EXPECT_EQ(ReadFile(ini), before) << c.value;
  }
  // A plain value is still accepted after all the refusals.
  EXPECT_TRUE(platform::WriteProfileString(ini, "Setup", "ServerAddr", "10.0.0.2"));
  EXPECT_EQ(platform::GetProfileString(ini, "Setup", "ServerAddr", ""), "10.0.0.2");
}

// A full disk at any step of a write leaves the old file whole (the folder's flush comes after the new
// file is in place), and no temporary file behind.
TEST(Profile, AWriteThatFailsAtAnyStepLeavesTheOldFileWhole) {
  TempDir dir;
  const std::string ini = dir / "tarn.ini";
  const std::string before = "[Setup]\r\nAccountId=hero\r\nServerAddr=10.0.0.1\r\n";
  const std::string after = "[Setup]\r\nAccountId=hero\r\nServerAddr=10.0.0.2\r\n";
  WriteFile(ini, before);
  platform::SetFileFaultForTesting(platform::FileFault::kNone);
  // A fault-free write to count its steps; the later loop fails each of them in turn.
  ASSERT_TRUE(platform::WriteProfileString(ini, "Setup", "ServerAddr", "10.0.0.2"));
  const std::uint64_t steps = platform::FileOperationsForTesting();
  ASSERT_GT(steps, 1u);
  for (std::uint64_t n = 1; n <= steps; ++n) {
    WriteFile(ini, before);
    platform::SetFileFaultForTesting(platform::FileFault::kFail, n, ENOSPC);
    EXPECT_FALSE(platform::WriteProfileString(ini, "Setup", "ServerAddr", "10.0.0.2")) << n;
    const std::string now = ReadFile(ini);
    // Only a failure at the last step may come after the new file is in place, so only then is
    // 'after' acceptable.
    EXPECT_TRUE(now == before || (n == steps && now == after)) << n << ": " << now;
    EXPECT_FALSE(platform::PathExists(ini + ".tarn-new")) << n;
  }
  // Disarmed so the fault does not reach later tests.
  platform::SetFileFaultForTesting(platform::FileFault::kNone);
}

// The file is replaced, yet stays the file the user set up: its permissions are kept.
TEST(Profile, AWriteKeepsThePermissionsOfTheFile) {
  TempDir dir;
  const std::string ini = dir / "tarn.ini";
  WriteFile(ini, "[Setup]\r\nAccountId=hero\r\n");
  // 0640 is set so the check can tell permissions that were kept from those of a freshly created
  // file.
  ASSERT_EQ(::chmod(ini.c_str(), 0640), 0);
  ASSERT_TRUE(platform::WriteProfileString(ini, "Setup", "ServerAddr", "10.0.0.2"));
  struct stat st {};
  ASSERT_EQ(::stat(ini.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // The existing key survives the write that added another.
  EXPECT_EQ(platform::GetProfileString(ini, "Setup", "AccountId", ""), "hero");
}
