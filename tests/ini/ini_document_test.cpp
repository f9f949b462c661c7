// The INI engine against the inputs on which two readers of one file once gave two answers, and its
// edits: what is written is what the next reader finds, and the rest of the file stays as it was.
#include "common/ini/ini_document.h"

#include <gtest/gtest.h>

#include "ini/version_ini_cases.h"

namespace {

using ini_testing::kVersionIniCases;
using ini_testing::VersionIniCase;

TEST(IniDocument, ReadsVersionIniAsTheProfileFunctionsDo) {
  for (const VersionIniCase& c : kVersionIniCases) {
    EXPECT_EQ(ini::Document(c.text).Get("Version", "Version"), c.version) << c.name;
  }
}

// Reading takes the first section and key of a name, so a write must change that one: a write to a
// later copy would be lost to every reader.
TEST(IniDocument, AWrittenValueIsTheOneReadBack) {
  for (const VersionIniCase& c : kVersionIniCases) {
    ini::Document document(c.text);
    ASSERT_TRUE(document.Set("Version", "Version", "2.0")) << c.name;
    EXPECT_EQ(ini::Document(document.Text()).Get("Version", "Version"), "2.0") << c.name;
  }
}

TEST(IniDocument, AWriteChangesOneLineAndKeepsTheFilesForm) {
  struct Case {
    const char* name;
    std::string before;
    const char* section;
    const char* key;
    std::string after;
  } cases[] = {
      {"first of two keys", "[Version]\r\nVersion=1.2\r\nVersion=9.9\r\n", "Version", "Version",
       "[Version]\r\nVersion=2.0\r\nVersion=9.9\r\n"},
      {"first of two sections", "[Version]\r\nLVersion=1.0\r\n[Version]\r\nVersion=9.9\r\n", "Version",
       "Version", "[Version]\r\nLVersion=1.0\r\nVersion=2.0\r\n[Version]\r\nVersion=9.9\r\n"},
      {"byte-order mark and LF kept", "\xEF\xBB\xBF[Version]\nVersion=1.2\n", "Version", "Version",
       "\xEF\xBB\xBF[Version]\nVersion=2.0\n"},
      {"the key keeps its spelling", "[version]\r\n  VERSION = 1.2\r\n", "Version", "Version",
       "[version]\r\nVERSION=2.0\r\n"},
      {"a new key after the section's last line", "[Version]\r\nVersion=1.2\r\n\r\n[Other]\r\nK=v\r\n",
       "Version", "LVersion", "[Version]\r\nVersion=1.2\r\nLVersion=2.0\r\n\r\n[Other]\r\nK=v\r\n"},
      {"a new section at the end", "; kept\r\n[Other]\r\nK=v", "Version", "Version",
       "; kept\r\n[Other]\r\nK=v\r\n[Version]\r\nVersion=2.0\r\n"},
      {"an empty file", "", "Version", "Version", "[Version]\r\nVersion=2.0\r\n"},
  };
  for (const Case& c : cases) {
    ini::Document document(c.before);
    ASSERT_TRUE(document.Set(c.section, c.key, "2.0")) << c.name;
    EXPECT_EQ(document.Text(), c.after) << c.name;
  }
}

TEST(IniDocument, AnUntouchedFileComesBackByteForByte) {
  const std::string text = "\xEF\xBB\xBF; note\r\n[Setup]\r\n  ServerAddr = 10.0.0.1 \r\ngarbage\r\n\r\n";
  EXPECT_EQ(ini::Document(text).Text(), text);
}

TEST(IniDocument, AWriteThatWouldBreakALineChangesNothing) {
  const std::string text = "[Setup]\r\nServerAddr=10.0.0.1\r\n";
  ini::Document document(text);
  EXPECT_FALSE(document.Set("Setup", "ServerAddr", "10.0.0.2\r\n[Other]"));
  EXPECT_FALSE(document.Set("Setup", "Server\nAddr", "10.0.0.2"));
  EXPECT_FALSE(document.Set("Setup]\n[Other", "ServerAddr", "10.0.0.2"));
  EXPECT_FALSE(document.Set("Setup", "ServerAddr", std::string("10.0.0.2\0x", 10)));
  EXPECT_EQ(document.Text(), text);
}

TEST(IniDocument, SectionNamesInFileOrderAsOftenAsTheyStand) {
  EXPECT_EQ(ini::Document("\xEF\xBB\xBF[Setup]\nA=1\n[ Version ]\n[Setup]\n").SectionNames(),
            (std::vector<std::string>{"Setup", "Version", "Setup"}));
  EXPECT_TRUE(ini::Document("no sections\nA=1\n").SectionNames().empty());
}

}  // namespace
