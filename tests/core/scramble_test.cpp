/*
 * Checks the scrambling of INI files: the key's fixed shape, a byte-wise add of key bytes, and
 * file unscrambling that turns LF into CR LF. It also checks the tarn-scramble tool from
 * TARN_OUT_DIR, run as a shell command for scramble, unscramble and get. What the tool's get
 * prints is compared with platform::GetProfileString on inputs where INI readers differ.
 */
#include "launcher/core/scramble.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"
#include "support/temp_dir.h"

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

TEST(Scramble, KeyHasTheConfiguredForm) {
  const std::string& key = launcher::ScrambleKey();
  // Nineteen characters: six letters, six digits, three letters, four digits.
  ASSERT_EQ(key.size(), 19u);
  for (int i = 0; i < 19; ++i) {
    const bool letter = (i < 6) || (i >= 12 && i < 15);
    // The cast to unsigned char keeps isalpha and isdigit away from negative values.
    EXPECT_EQ(std::isalpha(static_cast<unsigned char>(key[i])) != 0, letter) << i;
    EXPECT_EQ(std::isdigit(static_cast<unsigned char>(key[i])) != 0, !letter) << i;
  }
}

TEST(Scramble, ByteNUsesKeyByteNMod8) {
  const std::string key = "abcdefgh12345678XYZ";
  // Twenty bytes cycle past the eighth key byte, so byte 9 uses key[1] = 'b' and becomes 0x10 +
  // 0x62 = 0x72.
  const std::string plain(20, '\x10');
  const std::string scrambled = launcher::ScrambleBytes(plain, key);
  for (std::size_t n = 0; n < plain.size(); ++n)
    EXPECT_EQ(static_cast<unsigned char>(scrambled[n]), static_cast<unsigned char>(0x10 + key[n % 8])) << n;
  EXPECT_EQ(launcher::UnscrambleBytes(scrambled, key), plain);
}

TEST(Scramble, UnscrambleFileReadsAReadOnlySourceAndWritesCrLf) {
  TempDir dir;
  const std::string plain(20000, 'x');  // longer than one read chunk, so the key phase must carry over
  WriteFile(dir / "Do.ini", launcher::ScrambleBytes("[Addr]\nA=1\n" + plain, launcher::ScrambleKey()));
  // A read-only source proves UnscrambleFile only needs to read it.
  ASSERT_TRUE(platform::SetAttributes(dir / "Do.ini", platform::kAttrReadOnly));
  const wxString folder = wxString::FromUTF8(dir.path());
  ASSERT_TRUE(launcher::UnscrambleFile(folder, "Do.ini.tmp", "Do.ini", launcher::ScrambleKey()));
  // Each LF of the scrambled source comes out as CR LF; the run of 'x' has no newline and passes
  // unchanged.
  EXPECT_EQ(ReadFile(dir / "Do.ini.tmp"), "[Addr]\r\nA=1\r\n" + plain);
  // A missing source fails.
  EXPECT_FALSE(launcher::UnscrambleFile(folder, "x.tmp", "missing.ini", launcher::ScrambleKey()));
  // An output path inside a folder that does not exist fails too.
  EXPECT_FALSE(launcher::UnscrambleFile(folder, "no/such/dir.tmp", "Do.ini", launcher::ScrambleKey()));
}

TEST(Scramble, OperatorToolRoundTrips) {
  TempDir dir;
  const std::string tool = std::string(TARN_OUT_DIR) + "/tarn-scramble";
  WriteFile(dir / "web.plain", "[Web]\nTopUrl=http://127.0.0.1/top.html\n");
  // The tool reports success with exit status 0.
  ASSERT_EQ(std::system((tool + " scramble " + (dir / "web.plain") + " " + (dir / "web.ini")).c_str()), 0);
  EXPECT_NE(ReadFile(dir / "web.ini"), ReadFile(dir / "web.plain"));
  ASSERT_TRUE(launcher::UnscrambleFile(wxString::FromUTF8(dir.path()), "web.ini.tmp", "web.ini",
                                       launcher::ScrambleKey()));
  EXPECT_EQ(ReadFile(dir / "web.ini.tmp"), "[Web]\r\nTopUrl=http://127.0.0.1/top.html\r\n");
  ASSERT_EQ(std::system((tool + " unscramble " + (dir / "web.ini") + " " + (dir / "back")).c_str()), 0);
  // The tool's unscramble must write exactly what the library wrote, CR LF included.
  EXPECT_EQ(ReadFile(dir / "back"), ReadFile(dir / "web.ini.tmp"));
  EXPECT_NE(
      std::system((tool + " scramble " + (dir / "missing") + " " + (dir / "x") + " 2>/dev/null").c_str()), 0);
}

// Scripts read INI files through the tool: what it prints is what the launcher reads, on the inputs
// where readers disagree (a byte-order mark, a repeated key or section, quotes, a key of another case).
TEST(Scramble, OperatorToolPrintsAKeyAsTheLauncherReadsIt) {
  TempDir dir;
  // A byte-order mark, a quoted value, the same key in lower case, a key padded with spaces and a
  // repeated section.
  WriteFile(dir / "version.ini",
            "\xEF\xBB\xBF[Version]\r\nVersion=\"1.3\"\r\nversion=9.9\r\nlversion= 1.1 "
            "\r\n[Version]\r\nOther=x\r\n");
  const std::string tool = std::string(TARN_OUT_DIR) + "/tarn-scramble";
  // Runs the tool's get, gathers what it prints, and stores the pclose status, or -1 when popen
  // failed.
  auto get = [&](const std::string& section, const std::string& key, int* status) {
    const std::string command = tool + " get " + (dir / "version.ini") + " " + section + " " + key;
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char buffer[256];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    *status = pipe ? pclose(pipe) : -1;
    return out;
  };
  // The last pair asks with a different case for both section and key.
  const char* const keys[][2] = {{"Version", "Version"}, {"Version", "LVersion"}, {"version", "VERSION"}};
  for (const auto& k : keys) {
    SCOPED_TRACE(std::string(k[0]) + "/" + k[1]);
    int status = 0;
    const std::string printed = get(k[0], k[1], &status);
    EXPECT_EQ(status, 0);
    // The tool ends what it prints with a newline.
    EXPECT_EQ(printed, platform::GetProfileString(dir / "version.ini", k[0], k[1], "<missing>") + "\n");
  }
  int status = 0;
  EXPECT_EQ(get("Version", "Other", &status), "");  // the second [Version] is never read
  // A key that is not found makes the tool exit with a nonzero status.
  EXPECT_NE(status, 0);
}
