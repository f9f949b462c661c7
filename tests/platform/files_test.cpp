#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/platform.h"
#include "support/temp_dir.h"

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

TEST(Paths, EscapesBase) {
  struct Case {
    const char* name;
    bool escapes;
  } cases[] = {
      {"a/b.txt", false}, {"a\\b\\c", false},  {"..a/b", false},    {"a..", false},
      {"../x", true},     {"x/..", true},      {"a/../../b", true}, {"a\\..\\b", true},
      {"/etc/x", true},   {"\\Windows", true}, {"C:\\x.dll", true}, {"..", true},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::EscapesBase(c.name), c.escapes) << c.name;
}

TEST(Files, CopyTreeAndDeleteTree) {
  TempDir dir;
  ASSERT_TRUE(platform::CreateDirs(dir / "src/sub/deeper"));
  WriteFile(dir / "src/a.txt", "A");
  WriteFile(dir / "src/sub/deeper/b.txt", "BB");
  ASSERT_TRUE(platform::CopyPath(dir / "src", dir / "out/copy"));
  EXPECT_EQ(ReadFile(dir / "out/copy/sub/deeper/b.txt"), "BB");
  EXPECT_EQ(platform::TreeSize(dir / "out/copy").value_or(0), 3u);

  // Read-only content does not stop the silent delete.
  ASSERT_TRUE(platform::SetAttributes(dir / "out/copy/a.txt", platform::kAttrReadOnly));
  ::chmod((dir / "out/copy/sub").c_str(), 0555);
  EXPECT_TRUE(platform::DeleteTree(dir / "out"));
  EXPECT_FALSE(platform::PathExists(dir / "out"));
}

TEST(Files, CopyReplacesReadOnlyTargetAndSizeOfFolderIsNone) {
  TempDir dir;
  WriteFile(dir / "new", "new");
  WriteFile(dir / "old", "old");
  ASSERT_TRUE(platform::SetAttributes(dir / "old", platform::kAttrReadOnly));
  EXPECT_EQ(platform::GetAttributes(dir / "old") & platform::kAttrReadOnly, platform::kAttrReadOnly);
  ASSERT_TRUE(platform::CopyFile(dir / "new", dir / "old"));
  EXPECT_EQ(ReadFile(dir / "old"), "new");
  EXPECT_FALSE(platform::FileSize(dir.path()).has_value());
  EXPECT_EQ(platform::FileSize(dir / "new").value_or(0), 3u);
}
