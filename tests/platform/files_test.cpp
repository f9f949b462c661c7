/*
 * Tests the platform file layer: whether a path leaves its base folder, copying and deleting
 * trees, attributes, atomic replacement, random-access writable and readable files, and the fault
 * seam that fails, freezes or kills at a chosen counted file operation. The fault-seam tests
 * depend on the order of steps inside ReplaceFileAtomically and WriteFileDurably. To find how many
 * counted steps an operation takes, they first run it with no fault, then fail each step in turn.
 * Each test works in its own TempDir, so no file carries over between tests.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>

#include "platform/platform.h"
#include "support/temp_dir.h"

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// The cases expect a backslash to split components like a slash, '..' to matter only as a whole
// component ('..a' and 'a..' stay inside), and a leading slash, backslash or drive letter to
// escape.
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
  // The target's parent 'out' does not exist yet, so CopyPath must create it while copying the
  // folder and everything under it.
  ASSERT_TRUE(platform::CopyPath(dir / "src", dir / "out/copy"));
  EXPECT_EQ(ReadFile(dir / "out/copy/sub/deeper/b.txt"), "BB");
  // TreeSize adds up file bytes: 'A' (1) plus 'BB' (2) gives 3, so the folders themselves add
  // nothing.
  EXPECT_EQ(platform::TreeSize(dir / "out/copy").value_or(0), 3u);

  // Read-only content does not stop the silent delete.
  ASSERT_TRUE(platform::SetAttributes(dir / "out/copy/a.txt", platform::kAttrReadOnly));
  ::chmod((dir / "out/copy/sub").c_str(), 0555);
  // For a non-root user, a 0555 folder refuses the removal of its entries, so this passing means
  // DeleteTree copes with both the read-only file and the locked folder.
  EXPECT_TRUE(platform::DeleteTree(dir / "out"));
  EXPECT_FALSE(platform::PathExists(dir / "out"));
}

TEST(Files, CopyReplacesReadOnlyTargetAndSizeOfFolderIsNone) {
  TempDir dir;
  WriteFile(dir / "new", "new");
  WriteFile(dir / "old", "old");
  ASSERT_TRUE(platform::SetAttributes(dir / "old", platform::kAttrReadOnly));
  EXPECT_EQ(platform::GetAttributes(dir / "old") & platform::kAttrReadOnly, platform::kAttrReadOnly);
  // CopyFile overwrites a target marked read-only rather than failing on it.
  ASSERT_TRUE(platform::CopyFile(dir / "new", dir / "old"));
  EXPECT_EQ(ReadFile(dir / "old"), "new");
  // For a folder, FileSize gives an empty optional, not 0, unlike TreeSize.
  EXPECT_FALSE(platform::FileSize(dir.path()).has_value());
  EXPECT_EQ(platform::FileSize(dir / "new").value_or(0), 3u);
}

TEST(DurableFiles, ReplaceAtomicallyLeavesOnlyTheNewFile) {
  TempDir dir;
  WriteFile(dir / "v.ini", "old");
  ASSERT_TRUE(platform::ReplaceFileAtomically(dir / "v.ini", "new"));
  EXPECT_EQ(ReadFile(dir / "v.ini"), "new");
  // Only v.ini remains, so no temporary file from the replacement is left in the folder.
  EXPECT_EQ(platform::ListDir(dir.path())->size(), 1u);
}

TEST(DurableFiles, WritableFilePatchesInPlaceAndGrows) {
  TempDir dir;
  WriteFile(dir / "d", "0123456789");
  platform::WritableFile f;
  // kExisting opens a file that is already there without emptying it, so the original ten bytes
  // stay.
  ASSERT_TRUE(f.Open(dir / "d", platform::WritableFile::Mode::kExisting));
  EXPECT_TRUE(f.WriteAt(2, "ab", 2));
  EXPECT_TRUE(f.Append("XY", 2));
  EXPECT_EQ(f.Size().value_or(0), 12u);
  EXPECT_TRUE(f.Flush());
  EXPECT_TRUE(f.Truncate(11));
  EXPECT_TRUE(f.Close());
  // Traced: '0123456789' with 'ab' at offset 2 becomes '01ab456789'; Append adds 'XY' for 12
  // bytes; Truncate(11) drops the final 'Y'.
  EXPECT_EQ(ReadFile(dir / "d"), "01ab456789X");
}

// A secret is created for its owner alone, whatever the umask, and never over a file already there.
TEST(DurableFiles, APrivateFileIsTheOwnersAloneAndNeverReplacesOne) {
  TempDir dir;
  const mode_t before = ::umask(0277);  // would leave the owner unable to write
  platform::WritableFile key;
  // The umask is restored before the assertion, so a failed Open cannot leave the rest of the test
  // process running under 0277.
  const bool created = key.Open(dir / "key.pem", platform::WritableFile::Mode::kCreatePrivate);
  ::umask(before);
  ASSERT_TRUE(created);
  EXPECT_TRUE(key.WriteAt(0, "secret", 6) && key.Flush() && key.Close());
  struct stat st;
  ASSERT_EQ(::stat((dir / "key.pem").c_str(), &st), 0);
  // A umask of 0277 would strip owner write, so exactly 0600 here shows the mode does not depend
  // on the umask.
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  WriteFile(dir / "there.pem", "old");
  ::symlink((dir / "elsewhere").c_str(), (dir / "link.pem").c_str());
  // kCreatePrivate must refuse the private file just made, an ordinary existing file and a
  // dangling symlink; with the symlink, the link must not be followed to create 'elsewhere'.
  for (const char* name : {"key.pem", "there.pem", "link.pem"}) {
    platform::WritableFile again;
    EXPECT_FALSE(again.Open(dir / name, platform::WritableFile::Mode::kCreatePrivate)) << name;
  }
  EXPECT_EQ(ReadFile(dir / "there.pem"), "old");
  EXPECT_FALSE(platform::PathExists(dir / "elsewhere"));
}

TEST(DurableFiles, AReadableFileReadsInPiecesAndAtOffsetsButNoFolder) {
  TempDir dir;
  WriteFile(dir / "r", "0123456789");
  platform::ReadableFile f;
  ASSERT_TRUE(f.Open(dir / "r"));
  char buffer[4];
  EXPECT_EQ(f.Read(buffer, 4).value_or(99), 4u);
  EXPECT_EQ(std::string(buffer, 4), "0123");
  // Only '89' remain from offset 8, so 2 bytes come back; ReadAt does not move the sequential
  // position, so the next Read continues at 4.
  EXPECT_EQ(f.ReadAt(8, buffer, 4).value_or(99), 2u);
  EXPECT_EQ(std::string(buffer, 2), "89");
  EXPECT_EQ(f.Read(buffer, 4).value_or(99), 4u);  // on from where the last Read ended
  EXPECT_EQ(std::string(buffer, 4), "4567");
  EXPECT_EQ(f.Size().value_or(0), 10u);
  EXPECT_FALSE(f.Open(dir.path()));
  // Open fails on a folder and reports EISDIR through LastErrorCode.
  EXPECT_EQ(platform::LastErrorCode(), EISDIR);
  EXPECT_FALSE(f.Open(dir / "missing"));
}

// A log line is no step of an installation: a fault picked for the next file operation meets the next
// real change, not the log.
TEST(FaultSeam, LogLinesAreNoFileOperations) {
  TempDir dir;
  platform::LogFile log;
  ASSERT_TRUE(log.Create(dir / "run.log"));
  // The fault is armed for the first counted operation with ENOSPC; the two log appends must
  // neither take it nor be counted.
  platform::SetFileFaultForTesting(platform::FileFault::kFail, 1, ENOSPC);
  EXPECT_TRUE(log.Append("one\r\n"));
  EXPECT_TRUE(log.Append("two\r\n"));
  EXPECT_EQ(platform::FileOperationsForTesting(), 0u);
  // CreateDirs is the first counted operation here, so it takes the pending fault.
  EXPECT_FALSE(platform::CreateDirs(dir / "change"));
  // Disarmed so no pending fault leaks into later tests.
  platform::SetFileFaultForTesting(platform::FileFault::kNone);
  EXPECT_EQ(ReadFile(dir / "run.log"), "one\r\ntwo\r\n");
}

// The seam counts every change: creation, write, flush, rename, removal, folder creation.
TEST(FaultSeam, FailsTheChosenOperationOnceOrFreezesEverythingAfterIt) {
  TempDir dir;
  WriteFile(dir / "v.ini", "old");
  // A fault-free run that measures how many counted steps one replacement takes.
  platform::SetFileFaultForTesting(platform::FileFault::kNone);
  ASSERT_TRUE(platform::ReplaceFileAtomically(dir / "v.ini", "new"));
  const std::uint64_t steps = platform::FileOperationsForTesting();
  EXPECT_EQ(steps, 5u);  // create, write, flush, rename, flush the folder

  for (std::uint64_t n = 1; n <= steps; ++n) {
    WriteFile(dir / "v.ini", "old");
    platform::SetFileFaultForTesting(platform::FileFault::kFail, n, ENOSPC);
    // Each pass restores 'old' and fails only step n; at every step the error is the injected
    // ENOSPC and no v.ini.tarn-new survives.
    EXPECT_FALSE(platform::ReplaceFileAtomically(dir / "v.ini", "new")) << n;
    EXPECT_EQ(platform::LastErrorCode(), ENOSPC) << n;
    // Failing at the folder flush, the rename has happened; before it, nothing has.
    EXPECT_EQ(ReadFile(dir / "v.ini"), n == steps ? "new" : "old") << n;
    EXPECT_FALSE(platform::PathExists(dir / "v.ini.tarn-new")) << n;
    // Once only.
    EXPECT_TRUE(platform::CreateDirs(dir / ("after" + std::to_string(n)))) << n;
  }

  WriteFile(dir / "v.ini", "old");
  // kCrash at step 3, the flush of the written temporary file, freezes the seam: every later
  // counted operation fails with no effect until the fault is reset.
  platform::SetFileFaultForTesting(platform::FileFault::kCrash, 3);
  EXPECT_FALSE(platform::ReplaceFileAtomically(dir / "v.ini", "new"));
  // Like a process that died at its flush: the written temporary file stays, nothing else happens.
  EXPECT_FALSE(platform::RemoveFile(dir / "v.ini"));
  // While frozen, CreateDirs fails too and creates nothing, as checked after disarming.
  EXPECT_FALSE(platform::CreateDirs(dir / "frozen"));
  platform::SetFileFaultForTesting(platform::FileFault::kNone);
  // After disarming, the target still holds 'old' and the temporary file still holds 'new'.
  EXPECT_EQ(ReadFile(dir / "v.ini"), "old");
  EXPECT_EQ(ReadFile(dir / "v.ini.tarn-new"), "new");
  EXPECT_FALSE(platform::PathExists(dir / "frozen"));
}

TEST(FaultSeam, KillEndsTheProcessAtTheChosenOperation) {
  TempDir dir;
  // EXPECT_EXIT runs the block in a child process, so the SIGKILL at step 2 (the write, after the
  // create) ends only the child; the parent then inspects the file the child left behind.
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
