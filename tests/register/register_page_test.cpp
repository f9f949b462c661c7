/*
 * Tests the registration helpers: reading the page's success flag, storing the account name in the
 * ini file only once, the setup table for each variant, the page URL taken from web.ini in plain
 * or scrambled form with a built-in fallback, and decoding script answers. Each account-name case
 * runs in a fresh TempDir, so no case sees an earlier case's file.
 */
#include "register/register_page.h"

#include <gtest/gtest.h>

#include "launcher/core/scramble.h"
#include "support/temp_dir.h"

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

TEST(RegisterPage, ReturnOkIsTrueInAnyCase) {
  struct Case {
    const char* value;
    bool success;
  } cases[] = {{"true", true},   {"TRUE", true},   {"True", true},   {"tRuE", true}, {"", false},
               {"false", false}, {"true ", false}, {" true", false}, {"1", false},   {"truex", false}};
  // Only an exact 'true', compared without case, counts; padding, extra characters or any other
  // value do not.
  for (const Case& c : cases) EXPECT_EQ(registration::ReportsSuccess(c.value), c.success) << c.value;
}

TEST(RegisterPage, AccountNameIsStoredOnlyOnceAndNeverEmpty) {
  struct Case {
    const char* before;  // tarn.ini before, null for none
    const char* name;
    bool written;
    const char* stored;  // AccountId afterwards
  } cases[] = {
      {nullptr, "alice", true, "alice"},
      {"[Setup]\r\nVersion=1.0\r\n", "alice", true, "alice"},
      {"[Setup]\r\nAccountId=\r\n", "alice", true, "alice"},
      {"[Setup]\r\nAccountId=bob\r\n", "alice", false, "bob"},
      {"[Setup]\r\nAccountId=bob\r\n", "", false, "bob"},
      {nullptr, "", false, ""},
      // A name from the page that would add lines of its own to the file.
      {nullptr, "eve\r\nServerAddr=10.0.0.1", false, ""},
      {nullptr, "eve\tx", false, ""},
      {nullptr, "张三", true, "张三"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string ini = dir / "tarn.ini";
    if (c.before) WriteFile(ini, c.before);
    // SaveAccountName reports whether it wrote: an empty name, or one with a tab or line break, is
    // refused, and a non-empty AccountId already stored is kept.
    EXPECT_EQ(registration::SaveAccountName(ini, c.name), c.written) << c.name;
    EXPECT_EQ(platform::GetProfileString(ini, "Setup", "AccountId", ""), c.stored) << c.name;
    if (!c.written) {
      // When nothing is written, a file that did not exist is still absent and reads back as
      // empty.
      EXPECT_EQ(ReadFile(ini), c.before ? c.before : "") << "the file is not touched: " << c.name;
    }
    if (c.before && std::string(c.before).find("Version") != std::string::npos) {
      EXPECT_EQ(platform::GetProfileString(ini, "Setup", "Version", ""), "1.0") << "other keys stay";
    }
  }
}

TEST(RegisterPage, VariantsChooseTheirPlacesFilesAndPages) {
  // Only variants 0 and 1 have a setup; their files, coordinates and backgrounds are checked
  // exactly.
  const registration::VariantSetup* game = registration::SetupFor(0);
  const registration::VariantSetup* second = registration::SetupFor(1);
  ASSERT_NE(game, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(std::string(game->iniFile), "tarn.ini");
  EXPECT_EQ(std::string(second->iniFile), "quillet.ini");
  EXPECT_EQ(std::make_pair(game->submitX, game->submitY), std::make_pair(217, 308));
  EXPECT_EQ(std::make_pair(second->submitX, second->submitY), std::make_pair(210, 313));
  EXPECT_EQ(std::make_pair(game->browserX, game->browserY), std::make_pair(10, 36));
  EXPECT_EQ(std::make_pair(second->browserX, second->browserY), std::make_pair(8, 40));
  EXPECT_EQ(std::string(game->background), "registerpage-BK.bmp");
  EXPECT_EQ(std::string(second->background), "register-BK.bmp");
  // Variants outside the table give no setup and an empty URL, whatever the folder.
  for (int other : {-1, 2, 7}) {
    EXPECT_EQ(registration::SetupFor(other), nullptr) << other;
    EXPECT_EQ(registration::RegisterPageUrl("/nowhere/", other), "") << other;
  }
}

TEST(RegisterPage, WebIniMovesThePagesPlainOrScrambled) {
  TempDir dir;
  // Without web.ini each variant falls back to its built-in default.
  EXPECT_EQ(registration::RegisterPageUrl(dir.path(), 0), TARN_REGISTER_URL);
  EXPECT_EQ(registration::RegisterPageUrl(dir.path(), 1), TARN_REGISTER_URL_1);

  WriteFile(dir / "web.ini", "[Web]\r\nRegisterUrl=http://127.0.0.1:1/reg.php\r\n");
  EXPECT_EQ(registration::RegisterPageUrl(dir.path(), 0), "http://127.0.0.1:1/reg.php");
  // Each variant reads only its own key: RegisterUrl for 0 and RegisterUrl1 for 1.
  EXPECT_EQ(registration::RegisterPageUrl(dir.path(), 1), TARN_REGISTER_URL_1) << "the other key is absent";

  // The same kind of content, scrambled with the launcher's key, is also read.
  WriteFile(dir / "web.ini", launcher::ScrambleBytes("[Web]\r\nRegisterUrl1=http://127.0.0.1:2/q.php\r\n",
                                                     launcher::ScrambleKey()));
  EXPECT_EQ(registration::RegisterPageUrl(dir.path(), 1), "http://127.0.0.1:2/q.php");
  EXPECT_EQ(registration::RegisterPageUrl(dir.path(), 0), TARN_REGISTER_URL);
  EXPECT_FALSE(platform::PathExists(dir / "web.ini.tmp")) << "the plain copy is removed again";
}

TEST(RegisterPage, ScriptAnswersTellAMissingElementFromAnEmptyOne) {
  // A script answer starts with '1' when the element exists, followed by its value; nothing,
  // empty, '0' or 'null' mean no element, so '1' alone is an element with an empty value.
  EXPECT_EQ(registration::ElementValue(std::nullopt), std::nullopt);
  EXPECT_EQ(registration::ElementValue(std::string()), std::nullopt);
  EXPECT_EQ(registration::ElementValue(std::string("0")), std::nullopt);
  EXPECT_EQ(registration::ElementValue(std::string("null")), std::nullopt);
  EXPECT_EQ(registration::ElementValue(std::string("1")), std::string());
  EXPECT_EQ(registration::ElementValue(std::string("1alice")), std::string("alice"));
}
