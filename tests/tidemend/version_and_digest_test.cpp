#include <gtest/gtest.h>

#include <algorithm>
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

// Files are read in blocks of 1 MiB and downloads are hashed in whatever pieces arrive: the digest is
// the same either way, at the edges of a block too.
TEST(FileDigest, TheSameDigestWhateverTheBlocksAndPieces) {
  TempDir dir;
  struct Case {
    size_t size;
    const char* md5;
  } cases[] = {{1048575, "9c63bf5a3179ccdfa80f789ae45be1cf"},
               {1048576, "7202826a7791073fe2787f0c94603278"},
               {1048577, "6f0555ac53cecbf068d354c08863805a"},
               {3145733, "902bc2de25c939532f3ac35ac514222a"}};
  for (const Case& c : cases) {
    const std::string bytes(c.size, 'a');
    WriteFile(dir / "file", bytes);
    EXPECT_EQ(tidemend::FileDigest(dir / "file"), c.md5) << c.size;
    tidemend::Md5Stream pieces;
    for (size_t at = 0, step = 1; at < bytes.size(); at += step, step = step * 3 + 1) {
      pieces.Add(bytes.data() + at, std::min(step, bytes.size() - at));
    }
    EXPECT_EQ(pieces.Hex(), c.md5) << c.size;
    EXPECT_EQ(pieces.bytes(), c.size);
    // The first part read back from the file, the rest added as it arrives.
    tidemend::Md5Stream resumed;
    ASSERT_TRUE(resumed.AddFile(dir / "file", 70000));
    resumed.Add(bytes.data() + 70000, bytes.size() - 70000);
    EXPECT_EQ(resumed.Hex(), c.md5) << c.size;
    resumed.Restart();
    EXPECT_EQ(resumed.Hex(), "d41d8cd98f00b204e9800998ecf8427e");
  }
}
