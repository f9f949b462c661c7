// Applying an unpacked package folder to the game folder: the dispatch by file endings, folders,
// deletion lists, progress, and the failures that stop an installation or do not.
#include "launcher/update/install_tree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "launcher/update/archive_index.h"
#include "support/temp_dir.h"
#include "tidemend/protection_files.h"
#include "update/archive_fixture.h"
#include "update/log_capture.h"

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;
using namespace update_testing;

namespace {

class InstallTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(Game());
    fs::create_directories(Package());
    installer_.instanceDir = wxString::FromUTF8(Game());
    installer_.onProgress = [this](float percent) { progress_.push_back(percent); };
    installer_.stopProtection = [this] { ++protectionStops_; };
  }

  std::string Game() const { return temp_ / "game/"; }
  std::string Package() const { return temp_ / "temp/package/"; }

  bool Install(bool tree = false) {
    const wxString folder = wxString::FromUTF8(temp_ / "temp/package");
    return installer_.InstallTree(folder, folder, tree);
  }

  TempDir temp_;
  launcher::PackageInstaller installer_;
  std::vector<float> progress_;
  int protectionStops_ = 0;
};

TEST_F(InstallTreeTest, FilesAreCopiedAndFoldersCopiedWholeOrWalked) {
  fs::create_directories(Game() + "sub");
  WriteFile(Game() + "sub/old.txt", "old");
  WriteFile(Game() + "a.txt", "before");
  WriteFile(Package() + "a.txt", "after");
  fs::create_directories(Package() + "sub");
  WriteFile(Package() + "sub/b.txt", "bb");
  fs::create_directories(Package() + "newdir/inner");
  WriteFile(Package() + "newdir/inner/c.txt", "ccc");
  fs::create_directories(Package() + "logs");
  installer_.installTotalBytes = 5 + 2 + 3;

  ASSERT_TRUE(Install());
  EXPECT_EQ(ReadFile(Game() + "a.txt"), "after");
  EXPECT_EQ(ReadFile(Game() + "sub/b.txt"), "bb");
  EXPECT_EQ(ReadFile(Game() + "sub/old.txt"), "old");
  EXPECT_EQ(ReadFile(Game() + "newdir/inner/c.txt"), "ccc");
  EXPECT_TRUE(fs::is_directory(Game() + "logs"));
  // A folder copied whole counts one byte, its files are not counted one by one.
  EXPECT_EQ(installer_.installDoneBytes, 5u + 2u + 1u + 1u);
  ASSERT_EQ(progress_.size(), 4u);
  for (std::size_t i = 1; i < progress_.size(); ++i) EXPECT_GE(progress_[i], progress_[i - 1]);
  EXPECT_FLOAT_EQ(progress_.back(), 90.0f);
}

TEST_F(InstallTreeTest, NumberedArchivesArePatchedAndOtherIndexesMarked) {
  WriteInstalledPair(Game() + "0.dat", 10);
  WritePackagePair(Package() + "0.dat", {{5, std::string(80, 'z')}});
  // 3.dat is not patched in place: the data file is an ordinary file, its index an index-only update.
  WriteInstalledPair(Game() + "3.dat", 4);
  WriteInstalledPair(temp_ / "new3.dat", 5);
  fs::copy_file(temp_ / "new3.dat", Package() + "3.dat");
  WritePackagePair(temp_ / "pkg3.dat", {{1, std::string(30, 'k')}});
  fs::copy_file(temp_ / "pkg3.dat.i", Package() + "3.dat.i");
  WriteInstalledPair(Game() + "Map", 6);
  fs::remove(Game() + "Map");
  WritePackagePair(temp_ / "map", {{2, std::string(9, 'm')}});
  fs::copy_file(temp_ / "map.i", Package() + "Map.i");
  // A new pair is copied.
  WriteInstalledPair(Package() + "1.dat", 2);

  ASSERT_TRUE(Install());
  EXPECT_EQ(mkpatch::ReadResource(Game() + "0.dat", 5), std::string(80, 'z'));
  EXPECT_EQ(ReadFile(Game() + "3.dat"), ReadFile(temp_ / "new3.dat"));
  const IndexFile three = ReadInstalled(Game() + "3.dat.i");
  EXPECT_EQ(three.records[1].offset, mkpatch::kNoLocalData);
  EXPECT_EQ(three.records[1].size, 30u);
  EXPECT_EQ(three.records[2].offset, 200u);
  const IndexFile map = ReadInstalled(Game() + "Map.i");
  EXPECT_EQ(map.records[2].offset, mkpatch::kNoLocalData);
  EXPECT_EQ(map.records[2].size, 9u);
  EXPECT_FALSE(fs::exists(Game() + "Map"));
  EXPECT_EQ(ReadFile(Game() + "1.dat.i"), ReadFile(Package() + "1.dat.i"));
  EXPECT_EQ(mkpatch::ReadResource(Game() + "1.dat", 1), std::string(100, 'B'));
}

TEST_F(InstallTreeTest, ATreePackageCopiesIndexesAndSkipsNumberedData) {
  WriteInstalledPair(Game() + "0.dat", 10);
  const std::string installedData = ReadFile(Game() + "0.dat");
  WriteInstalledPair(Package() + "0.dat", 3);
  WriteInstalledPair(temp_ / "map", 2);
  fs::copy_file(temp_ / "map.i", Package() + "map.i");
  const std::string packageIndex = ReadFile(Package() + "0.dat.i");

  ASSERT_TRUE(Install(true));
  // Plain files leave the package folder for their place.
  EXPECT_EQ(ReadFile(Game() + "0.dat.i"), packageIndex);
  EXPECT_FALSE(fs::exists(Package() + "0.dat.i"));
  EXPECT_EQ(ReadFile(Game() + "0.dat"), installedData);
  EXPECT_EQ(ReadFile(Game() + "map.i"), ReadFile(temp_ / "map.i"));
}

TEST_F(InstallTreeTest, EndingsAreTestedInLowerCase) {
  WriteInstalledPair(Game() + "2.DAT", 3);
  WritePackagePair(Package() + "2.DAT", {{0, "upper"}});
  WriteFile(Game() + "gone.txt", "x");
  WriteFile(Package() + "Del.LST", "gone.txt");

  ASSERT_TRUE(Install());
  EXPECT_EQ(mkpatch::ReadResource(Game() + "2.DAT", 0), "upper");
  EXPECT_FALSE(fs::exists(Game() + "gone.txt"));
  EXPECT_FALSE(fs::exists(Game() + "Del.LST"));
}

TEST_F(InstallTreeTest, TheDeletionListRemovesGameFilesOnly) {
  for (const char* f : {"one.txt", "two.txt", "tab.txt", "sub/three.txt", "keep.txt"}) {
    fs::create_directories(fs::path(Game() + f).parent_path());
    WriteFile(Game() + f, "x");
  }
  fs::create_directories(Game() + "folder");
  fs::create_directory_symlink(temp_ / "temp", Game() + "link");
  WriteFile(temp_ / "outside.txt", "x");
  WriteFile(temp_ / "temp/outside2.txt", "x");
  const std::string overlong(300, 'k');
  WriteFile(Package() + "del.lst", "one.txt two.txt\r\n../outside.txt\t" + temp_.path() + "outside.txt\n" +
                                       "sub/../../temp/outside2.txt missing.txt\ttab.txt  sub\\three.txt\n" +
                                       overlong + " folder link/outside2.txt\n\n");

  ASSERT_TRUE(Install());
  for (const char* gone : {"one.txt", "two.txt", "tab.txt", "sub/three.txt"}) {
    EXPECT_FALSE(fs::exists(Game() + gone)) << gone;
  }
  EXPECT_TRUE(fs::exists(Game() + "keep.txt"));
  EXPECT_TRUE(fs::is_directory(Game() + "folder"));
  EXPECT_TRUE(fs::exists(temp_ / "outside.txt"));
  EXPECT_TRUE(fs::exists(temp_ / "temp/outside2.txt"));
}

TEST_F(InstallTreeTest, AnUnreadableDeletionListEnds) {
  // Reading a folder as a file fails at once; the list must end there.
  installer_.ApplyDeletionList(wxString::FromUTF8(Package()));
  installer_.ApplyDeletionList(wxString::FromUTF8(temp_ / "missing.lst"));
  SUCCEED();
}

TEST_F(InstallTreeTest, ProgressStaysFiniteWithoutATotal) {
  fs::create_directories(Package() + "logs");
  WriteFile(Package() + "x.txt", "abc");
  installer_.installTotalBytes = 0;
  ASSERT_TRUE(Install());
  ASSERT_EQ(progress_.size(), 2u);
  for (float p : progress_) {
    EXPECT_TRUE(std::isfinite(p));
    EXPECT_FLOAT_EQ(p, 100.0f);
  }
}

TEST_F(InstallTreeTest, AFailedCopyStopsTheInstallationUnlessTheModuleIsLocked) {
  // A folder where the file should go makes the copy fail.
  fs::create_directories(Game() + "blocked.txt/inner");
  WriteFile(Package() + "blocked.txt", "x");
  EXPECT_FALSE(Install());

  fs::remove(Package() + "blocked.txt");
  const std::string module = launcher::LockedModuleNames()[0];
  fs::create_directories(Game() + module + "/inner");
  WriteFile(Package() + module, "x");
  EXPECT_TRUE(Install());
  EXPECT_EQ(protectionStops_, 1);
}

TEST_F(InstallTreeTest, ReplacingAProtectionFileStopsTheComponentFirst) {
  for (const char* name : tidemend::kProtectionFiles) {
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto& locked = launcher::LockedModuleNames();
    EXPECT_NE(std::find(locked.begin(), locked.end(), lower), locked.end()) << name;
    WriteFile(Package() + name, "guard");
  }
  WriteFile(Package() + "nottarnguard.dll", "other");
  ASSERT_TRUE(Install());
  EXPECT_EQ(protectionStops_, 2);
  EXPECT_EQ(ReadFile(Game() + tidemend::kProtectionModule), "guard");
}

TEST_F(InstallTreeTest, ABrokenArchivePatchStopsTheInstallation) {
  WriteInstalledPair(Game() + "0.dat", 10);
  WritePackagePair(Package() + "0.dat", {{5, std::string(80, 'z')}});
  WriteFile(Package() + "0.dat", "short");
  const std::string before = ReadFile(Game() + "0.dat.i");
  EXPECT_FALSE(Install());
  EXPECT_EQ(ReadFile(Game() + "0.dat.i"), before);
}

TEST_F(InstallTreeTest, AMissingFolderFails) {
  EXPECT_FALSE(installer_.InstallTree(wxString::FromUTF8(temp_ / "nothing"),
                                      wxString::FromUTF8(temp_ / "nothing"), false));
}

TEST_F(InstallTreeTest, LinesAreWrittenOnlyWithLogging) {
  WriteFile(Package() + "File.TXT", "x");
  {
    LogCapture log;
    ASSERT_TRUE(Install());
    EXPECT_TRUE(log.lines().empty());
  }
  LogCapture log;
  installer_.logEnabled = true;
  WriteFile(Package() + "File.TXT", "x");
  ASSERT_TRUE(Install());
  const std::string lower = wxString::FromUTF8(temp_.path()).Lower().utf8_string();
  EXPECT_TRUE(log.Contains("):process file is " + lower + "temp/package/file.txt!"))
      << (log.lines().empty() ? "(none)" : log.lines().front());
}

TEST(FileSizeOf, MeasuresFilesAndGivesOneForTheRest) {
  TempDir temp;
  WriteFile(temp / "f", "12345");
  EXPECT_EQ(launcher::FileSizeOf(wxString::FromUTF8(temp / "f"), false), 5u);
  LogCapture log;
  EXPECT_EQ(launcher::FileSizeOf(wxString::FromUTF8(temp / "missing"), true), 1u);
  EXPECT_TRUE(log.Contains(" pathList.xml " + temp.path() + "missing error in update server"));
  EXPECT_EQ(launcher::FileSizeOf(wxString::FromUTF8(temp.path()), false), 1u);
  // Sizes from 4 GiB on do not fit; the file is sparse and takes no room.
  fs::resize_file(temp / "f", 5ull << 30);
  EXPECT_EQ(launcher::FileSizeOf(wxString::FromUTF8(temp / "f"), false), 0xFFFFFFFFu);
}

}  // namespace
