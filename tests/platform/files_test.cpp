#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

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

TEST(DurableFiles, ReplaceAtomicallyLeavesOnlyTheNewFile) {
  TempDir dir;
  WriteFile(dir / "v.ini", "old");
  ASSERT_TRUE(platform::ReplaceFileAtomically(dir / "v.ini", "new"));
  EXPECT_EQ(ReadFile(dir / "v.ini"), "new");
  EXPECT_EQ(platform::ListDir(dir.path())->size(), 1u);
}

TEST(DurableFiles, WritableFilePatchesInPlaceAndGrows) {
  TempDir dir;
  WriteFile(dir / "d", "0123456789");
  platform::WritableFile f;
  ASSERT_TRUE(f.Open(dir / "d", platform::WritableFile::Mode::kExisting));
  EXPECT_TRUE(f.WriteAt(2, "ab", 2));
  EXPECT_TRUE(f.Append("XY", 2));
  EXPECT_EQ(f.Size().value_or(0), 12u);
  EXPECT_TRUE(f.Flush());
  EXPECT_TRUE(f.Truncate(11));
  EXPECT_TRUE(f.Close());
  EXPECT_EQ(ReadFile(dir / "d"), "01ab456789X");
}

// The seam counts every change: creation, write, flush, rename, removal, folder creation.
TEST(FaultSeam, FailsTheChosenOperationOnceOrFreezesEverythingAfterIt) {
  TempDir dir;
  WriteFile(dir / "v.ini", "old");
  platform::SetFileFaultForTesting(platform::FileFault::kNone);
  ASSERT_TRUE(platform::ReplaceFileAtomically(dir / "v.ini", "new"));
  const std::uint64_t steps = platform::FileOperationsForTesting();
  EXPECT_EQ(steps, 5u);  // create, write, flush, rename, flush the folder

  for (std::uint64_t n = 1; n <= steps; ++n) {
    WriteFile(dir / "v.ini", "old");
    platform::SetFileFaultForTesting(platform::FileFault::kFail, n, ENOSPC);
    EXPECT_FALSE(platform::ReplaceFileAtomically(dir / "v.ini", "new")) << n;
    EXPECT_EQ(platform::LastErrorCode(), ENOSPC) << n;
    // Failing at the folder flush, the rename has happened; before it, nothing has.
    EXPECT_EQ(ReadFile(dir / "v.ini"), n == steps ? "new" : "old") << n;
    EXPECT_FALSE(platform::PathExists(dir / "v.ini.tarn-new")) << n;
    // Once only.
    EXPECT_TRUE(platform::CreateDirs(dir / ("after" + std::to_string(n)))) << n;
  }

  WriteFile(dir / "v.ini", "old");
  platform::SetFileFaultForTesting(platform::FileFault::kCrash, 3);
  EXPECT_FALSE(platform::ReplaceFileAtomically(dir / "v.ini", "new"));
  // Like a process that died at its flush: the written temporary file stays, nothing else happens.
  EXPECT_FALSE(platform::RemoveFile(dir / "v.ini"));
  EXPECT_FALSE(platform::CreateDirs(dir / "frozen"));
  platform::SetFileFaultForTesting(platform::FileFault::kNone);
  EXPECT_EQ(ReadFile(dir / "v.ini"), "old");
  EXPECT_EQ(ReadFile(dir / "v.ini.tarn-new"), "new");
  EXPECT_FALSE(platform::PathExists(dir / "frozen"));
}

TEST(FaultSeam, KillEndsTheProcessAtTheChosenOperation) {
  TempDir dir;
  EXPECT_EXIT(
      {
        platform::SetFileFaultForTesting(platform::FileFault::kKill, 2);
        platform::WriteFileDurably(dir / "a", "written");
        std::exit(0);
      },
      ::testing::KilledBySignal(SIGKILL), "");
  // Killed at the write: the file was created, and is empty.
  EXPECT_EQ(ReadFile(dir / "a"), "");
}
