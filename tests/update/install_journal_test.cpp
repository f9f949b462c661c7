// The installation journal on its own: what a start does with a journal that a crash cut short, and
// with one that names places outside the game folder.
#include "launcher/update/install_journal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/platform.h"
#include "support/temp_dir.h"

using launcher::InstallJournal;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

InstallJournal::Recovery Recover(const std::string& dir, std::string* recorded = nullptr) {
  return InstallJournal::Recover(dir, [recorded](const std::string& version, const std::string&) {
    if (recorded) *recorded = version;
    return true;
  });
}

}  // namespace

TEST(InstallJournal, ATornLastRecordIsIgnoredAndTheRestUndone) {
  TempDir game;
  WriteFile(game / "a.txt", "old a");
  WriteFile(game / "data", "0123456789");
  WriteFile(game / "src", "new a");
  WriteFile(game / "patch", "xytail");
  {
    InstallJournal journal(game.path());
    ASSERT_TRUE(journal.Begin());
    ASSERT_TRUE(journal.CopyFile(game / "src", game / "a.txt"));
    ASSERT_TRUE(journal.PatchFile(game / "data", game / "patch", {{2, 0, 2}, {10, 2, 4}}));
    ASSERT_TRUE(journal.WriteFile(game / "new.txt", "brand new"));
  }
  EXPECT_EQ(ReadFile(game / "data"), "01xy456789tail");
  // A crash while the next record was written leaves part of it.
  const std::string path = InstallJournal::JournalPath(game.path());
  WriteFile(path, ReadFile(path) + std::string("\x40\x00\x00\x00\x12\x34", 6));

  EXPECT_EQ(Recover(game.path()).outcome, InstallJournal::Recovery::Outcome::kRolledBack);
  EXPECT_EQ(ReadFile(game / "a.txt"), "old a");
  EXPECT_EQ(ReadFile(game / "data"), "0123456789");
  EXPECT_FALSE(platform::PathExists(game / "new.txt"));
  EXPECT_EQ(platform::ListDir(game.path())->size(), 4u);  // a.txt, data, src, patch
}

// Patches larger than the copy block: the old bytes are read back from the journal to undo them, and a
// run outside either file is refused before anything is written.
TEST(InstallJournal, APatchOfManyBlocksIsUndoneInProcess) {
  TempDir game;
  const std::size_t mib = std::size_t{1} << 20;
  std::string old(3 * mib + 17, '\0');
  for (std::size_t k = 0; k < old.size(); ++k) old[k] = static_cast<char>(k * 7 + k / 4096);
  WriteFile(game / "data", old);
  WriteFile(game / "patch", std::string(4 * mib, 'p'));

  InstallJournal journal(game.path());
  ASSERT_TRUE(journal.Begin());
  EXPECT_FALSE(journal.PatchFile(game / "data", game / "patch", {{0, 0, 10}, {5, 4 * mib - 1, 2}}));
  EXPECT_FALSE(journal.PatchFile(game / "data", game / "patch", {{0, 0, 10}, {old.size() - 1, 0, 2}}));
  EXPECT_EQ(ReadFile(game / "data"), old);

  ASSERT_TRUE(journal.PatchFile(game / "data", game / "patch",
                                {{1, 0, 2 * mib + 5}, {2 * mib + 9, 0, 1}, {old.size(), 0, mib + 3}}));
  std::string patched = old;
  patched.replace(1, 2 * mib + 5, 2 * mib + 5, 'p');
  patched[2 * mib + 9] = 'p';
  patched += std::string(mib + 3, 'p');
  EXPECT_EQ(ReadFile(game / "data"), patched);
  ASSERT_TRUE(journal.Rollback());
  EXPECT_EQ(ReadFile(game / "data"), old);

  // The same after a crash: the start reads the journal record by record and finds the old bytes in it.
  {
    InstallJournal crashed(game.path());
    ASSERT_TRUE(crashed.Begin());
    ASSERT_TRUE(crashed.PatchFile(game / "data", game / "patch", {{1, 0, 2 * mib + 5}, {old.size(), 0, 3}}));
  }
  EXPECT_NE(ReadFile(game / "data"), old);
  EXPECT_EQ(Recover(game.path()).outcome, InstallJournal::Recovery::Outcome::kRolledBack);
  EXPECT_EQ(ReadFile(game / "data"), old);
}

namespace {

// Bytes handed out front to back only, as a zip entry decompressed as it is read hands them out.
class ForwardSource : public InstallJournal::Source {
 public:
  explicit ForwardSource(std::string bytes) : bytes_(std::move(bytes)) {}
  std::optional<std::uint64_t> Size() override { return bytes_.size(); }
  bool ForwardOnly() const override { return true; }
  std::string Name() const override { return "stream"; }
  bool Read(std::uint64_t at, char* out, std::size_t size) override {
    if (at < position_ || at + size > bytes_.size()) return false;
    std::copy_n(bytes_.data() + at, size, out);
    position_ = at + size;
    return true;
  }

 private:
  std::string bytes_;
  std::uint64_t position_ = 0;
};

std::string Pattern(std::size_t size, int seed) {
  std::string bytes(size, '\0');
  for (std::size_t k = 0; k < size; ++k) bytes[k] = static_cast<char>((k * 31 + seed) % 251);
  return bytes;
}

}  // namespace

// Runs that would read a forward-only source backwards are refused before anything is written.
TEST(InstallJournal, AForwardOnlySourceReadOutOfOrderChangesNothing) {
  TempDir game;
  WriteFile(game / "data", "0123456789");
  InstallJournal journal(game.path());
  ASSERT_TRUE(journal.Begin());
  ForwardSource source("abcdef");
  EXPECT_FALSE(journal.PatchFile(game / "data", source, {{0, 3, 2}, {5, 0, 2}, {10, 4, 2}}));
  EXPECT_NE(journal.error().find("out of order"), std::string::npos) << journal.error();
  EXPECT_EQ(ReadFile(game / "data"), "0123456789");
  ForwardSource again("abcdef");
  ASSERT_TRUE(journal.PatchFile(game / "data", again, {{5, 0, 2}, {0, 3, 2}, {10, 5, 1}})) << journal.error();
  EXPECT_EQ(ReadFile(game / "data"), "de234ab789f");
  ASSERT_TRUE(journal.Rollback());
  EXPECT_EQ(ReadFile(game / "data"), "0123456789");
}

// The old bytes of many runs go to the journal under one flush, and the patched file is flushed only by
// the commit. With batches made small, a crash at any file operation of a streamed patch, its commit or
// its end leaves the file old or new at the next start, never in between.
TEST(InstallJournal, APatchInBatchesIsUndoneOrFinishedAfterACrashAnywhere) {
  struct Reset {
    ~Reset() {
      InstallJournal::SetBatchBytesForTesting(0);
      platform::SetFileFaultForTesting(platform::FileFault::kNone);
    }
  } reset;
  InstallJournal::SetBatchBytesForTesting(300);
  const std::string old = Pattern(4000, 1);
  const std::string patch = Pattern(3000, 2);
  std::vector<InstallJournal::Copy> copies;
  for (std::uint64_t k = 0; k < 12; ++k) copies.push_back({k * 320 + 7, k * 150, 140});
  copies.push_back({old.size(), 1800, 1200});
  std::string patched = old;
  for (const auto& c : copies) {
    if (c.to + c.size > patched.size()) patched.resize(c.to + c.size);
    patched.replace(c.to, c.size, patch.substr(c.from, c.size));
  }

  // Begin, patch, commit and finish, as far as the crash lets them go.
  bool committed = false;
  auto install = [&](const std::string& dir) {
    InstallJournal journal(dir);
    ForwardSource source(patch);
    committed =
        journal.Begin() && journal.PatchFile(dir + "data", source, copies) && journal.Commit("2.0", "1.0");
    return committed && journal.Finish();
  };
  std::uint64_t total = 0;
  {
    TempDir game;
    WriteFile(game / "data", old);
    platform::SetFileFaultForTesting(platform::FileFault::kNone);
    ASSERT_TRUE(install(game.path()));
    total = platform::FileOperationsForTesting();
    ASSERT_EQ(ReadFile(game / "data"), patched);
  }
  ASSERT_GT(total, 20u);
  for (std::uint64_t n = 1; n <= total; ++n) {
    SCOPED_TRACE("crash at file operation " + std::to_string(n) + " of " + std::to_string(total));
    TempDir game;
    WriteFile(game / "data", old);
    platform::SetFileFaultForTesting(platform::FileFault::kCrash, n);
    EXPECT_FALSE(install(game.path()));
    platform::SetFileFaultForTesting(platform::FileFault::kNone);
    std::string recorded;
    const InstallJournal::Recovery r = Recover(game.path(), &recorded);
    ASSERT_NE(r.outcome, InstallJournal::Recovery::Outcome::kFailed) << r.error;
    // A crash in the last steps of the end leaves no journal, and the finished patch.
    const bool rolledForward = r.outcome == InstallJournal::Recovery::Outcome::kRolledForward;
    const bool finished =
        rolledForward || (r.outcome == InstallJournal::Recovery::Outcome::kNothing && committed);
    const std::string data = ReadFile(game / "data");
    EXPECT_TRUE(data == (finished ? patched : old))
        << "finished " << finished << ", old " << (data == old) << ", patched " << (data == patched)
        << ", size " << data.size();
    EXPECT_EQ(recorded, rolledForward ? "2.0" : "");
    EXPECT_EQ(platform::ListDir(game.path())->size(), 1u);
  }
}

// A new folder of an unpacked package is renamed into place, not copied, and goes again on a rollback.
TEST(InstallJournal, ANewFolderIsMovedIntoPlaceAndUndoneWhole) {
  TempDir game;
  ASSERT_TRUE(platform::CreateDirs(game / "temp/unpacked/maps/deep"));
  WriteFile(game / "temp/unpacked/maps/deep/m.bin", "map");
  struct stat before {};
  ASSERT_EQ(::stat((game / "temp/unpacked/maps/deep/m.bin").c_str(), &before), 0);

  InstallJournal journal(game.path());
  ASSERT_TRUE(journal.Begin());
  ASSERT_TRUE(journal.MoveFolder(game / "temp/unpacked/maps", game / "maps"));
  EXPECT_FALSE(platform::PathExists(game / "temp/unpacked/maps"));
  struct stat after {};
  ASSERT_EQ(::stat((game / "maps/deep/m.bin").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(ReadFile(game / "maps/deep/m.bin"), "map");
  ASSERT_TRUE(journal.Rollback());
  EXPECT_FALSE(platform::PathExists(game / "maps"));
}

TEST(InstallJournal, ACommittedJournalIsFinishedWithItsVersion) {
  TempDir game;
  WriteFile(game / "a.txt", "old a");
  {
    InstallJournal journal(game.path());
    ASSERT_TRUE(journal.Begin());
    ASSERT_TRUE(journal.RemoveFile(game / "a.txt"));
    ASSERT_TRUE(journal.Commit("1.3", "1.1"));
  }
  std::string recorded;
  const InstallJournal::Recovery r = Recover(game.path(), &recorded);
  EXPECT_EQ(r.outcome, InstallJournal::Recovery::Outcome::kRolledForward);
  EXPECT_EQ(recorded, "1.3");
  EXPECT_EQ(r.launcherVersion, "1.1");
  EXPECT_EQ(platform::ListDir(game.path())->size(), 0u);
}

TEST(InstallJournal, ABeganInstallationBlocksAnotherUntilTheStartRecoversIt) {
  TempDir game;
  InstallJournal first(game.path());
  ASSERT_TRUE(first.Begin());
  InstallJournal second(game.path());
  EXPECT_FALSE(second.Begin());
  EXPECT_NE(second.error().find("not finished"), std::string::npos);
  EXPECT_TRUE(first.Rollback());
  EXPECT_TRUE(second.Begin());
}

// Recovery only ever touches the game folder: a record naming a place outside it, directly or through
// a link, is not acted on.
TEST(InstallJournal, RecoveryNeverActsOutsideTheGameFolder) {
  TempDir game, outside;
  WriteFile(game / "src", "payload");
  ASSERT_EQ(::symlink(outside.path().c_str(), (game / "link").c_str()), 0);
  {
    InstallJournal journal(game.path());
    ASSERT_TRUE(journal.Begin());
    ASSERT_TRUE(journal.CopyFile(game / "src", outside / "direct.txt"));
    ASSERT_TRUE(journal.CopyFile(game / "src", game / "link/through-link.txt"));
  }
  EXPECT_EQ(Recover(game.path()).outcome, InstallJournal::Recovery::Outcome::kRolledBack);
  EXPECT_EQ(ReadFile(outside / "direct.txt"), "payload");
  EXPECT_EQ(ReadFile(outside / "through-link.txt"), "payload");
  EXPECT_FALSE(platform::PathExists(InstallJournal::JournalPath(game.path())));
}

TEST(InstallJournal, StrayTemporaryFilesAreOnlyOurs) {
  TempDir game;
  for (const char* name : {"versionAb12Cd", "tarnXy98Zw", "resolutionQQ11pp", "readme.txt.tarn-new"})
    WriteFile(game / name, "stray");
  for (const char* name : {"version.ini", "versionAb12C", "versionAb12Cde", "version-12345", "tarn.exe"})
    WriteFile(game / name, "kept");
  launcher::RemoveStrayTempFiles(game.path());
  auto names = *platform::ListDir(game.path());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"tarn.exe", "version-12345", "version.ini", "versionAb12C",
                                             "versionAb12Cde"}));
}
