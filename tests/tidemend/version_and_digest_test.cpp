#include <gtest/gtest.h>

#include <string>

#include "support/temp_dir.h"
#include "tidemend/file_digest.h"
#include "tidemend/version_text.h"

using testing_support::TempDir;
using testing_support::WriteFile;

TEST(CompareVersions, TextOrderByUtf16CodeUnitsWithPrefixesSmaller) {
  struct Case {
    wxString a;
    wxString b;
    int sign;
  } cases[] = {
      {"1.10", "1.9", -1},
      {"1.9", "1.10", 1},
      {"1.1", "1.10", -1},
      {"1.2", "1.2", 0},
      {"", "0", -1},
      {"1.0", "1.0a", -1},
      // Beyond the BMP a character sorts by its surrogates, below U+E000.
      {wxString(wxUniChar(0x10000)), wxString(wxUniChar(0xE000)), -1},
  };
  for (const Case& c : cases) {
    const int result = tidemend::CompareVersions(c.a, c.b);
    EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.a << " vs " << c.b;
  }
}

TEST(FileDigest, Md5OverChunksAndCaseFreeComparison) {
  TempDir dir;
  WriteFile(dir / "abc", "abc");
  // Longer than one 4095-byte chunk, and not a multiple of it.
  WriteFile(dir / "long", std::string(10000, 'a'));
  EXPECT_EQ(tidemend::FileDigest(dir / "abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(tidemend::FileDigest(dir / "long"), "0d0c9c4db6953fee9e03f528cafd7d3e");
  EXPECT_EQ(tidemend::FileDigest(dir / "missing"), "d41d8cd98f00b204e9800998ecf8427e");

  EXPECT_TRUE(tidemend::FileMatchesDigest(dir / "abc", "900150983CD24FB0D6963F7D28E17F72"));
  EXPECT_FALSE(tidemend::FileMatchesDigest(dir / "abc", "900150983cd24fb0d6963f7d28e17f72ff"));
  EXPECT_FALSE(tidemend::FileMatchesDigest(dir / "abc", "900150983cd24fb0d6963f7d28e17f7"));
  EXPECT_FALSE(tidemend::FileMatchesDigest(dir / "abc", ""));
}
