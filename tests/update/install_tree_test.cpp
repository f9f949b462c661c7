// Applying a package to the game folder, from its unpacked folder or straight from its zip: the
// dispatch by file endings, folders, deletion lists, progress, and the failures that stop an
// installation or do not.
#include "launcher/update/install_tree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <tuple>

#include "launcher/update/archive_index.h"
#include "launcher/update/zip_package.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"
#include "tidemend/protection_files.h"
#include "tools/mkpatch/zip_writer.h"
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
    installer_.instanceDir = Game();
    installer_.onProgress = [this](float percent) { progress_.push_back(percent); };
    installer_.stopProtection = [this] { ++protectionStops_; };
  }

  std::string Game() const { return temp_ / "game/"; }
  std::string Package() const { return temp_ / "temp/package/"; }

  bool Install(bool tree = false) {
    const std::string folder = temp_ / "temp/package";
    return installer_.InstallTree(folder, folder, tree);
  }

  TempDir temp_;
  launcher::PackageInstaller installer_;
  std::vector<float> progress_;
  int protectionStops_ = 0;
};

// The same package installed from its unpacked folder, or from the zip made of that folder.
enum class From { kFolder, kZip };

std::string PrintFrom(const ::testing::TestParamInfo<From>& info) {
  return info.param == From::kFolder ? "Folder" : "Zip";
}

class InstallFromTest : public InstallTreeTest, public ::testing::WithParamInterface<From> {
 protected:
  bool Install() {
    if (GetParam() == From::kFolder) return InstallTreeTest::Install();
    const std::string zipPath = temp_ / "temp/package.upd";
    {
      mkpatch::ZipWriter zip;
      EXPECT_TRUE(zip.Open(zipPath));
      for (const auto& e : fs::recursive_directory_iterator(Package())) {
        const std::string name = fs::relative(e.path(), Package()).generic_string();
        EXPECT_TRUE(e.is_directory() ? zip.AddDirectory(name + "/", 1700000000)
                                     : zip.AddFile(name, e.path().string()));
      }
      EXPECT_TRUE(zip.Close());
    }
    auto zip = launcher::ZipPackage::Open(zipPath);
    EXPECT_NE(zip, nullptr);
    return zip && installer_.InstallPackage(*zip, Unpacked());
  }
  // Where the files of the package are, or would be, unpacked.
  std::string Unpacked() const { return GetParam() == From::kFolder ? Package() : temp_ / "temp/unpacked/"; }
};

INSTANTIATE_TEST_SUITE_P(Packages, InstallFromTest, ::testing::Values(From::kFolder, From::kZip), PrintFrom);

TEST_P(InstallFromTest, FilesAreCopiedAndFoldersCopiedWholeOrWalked) {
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
  ASSERT_FALSE(progress_.empty());
  for (std::size_t i = 1; i < progress_.size(); ++i) EXPECT_GE(progress_[i], progress_[i - 1]);
  if (GetParam() == From::kFolder) {
    // A folder copied whole counts one byte, its files are not counted one by one.
    EXPECT_EQ(installer_.installDoneBytes, 5u + 2u + 1u + 1u);
    EXPECT_EQ(progress_.size(), 4u);
    EXPECT_FLOAT_EQ(progress_.back(), 90.0f);
  } else {
    // From the zip every file counts, and folders nothing.
    EXPECT_EQ(installer_.installDoneBytes, 5u + 2u + 3u);
    EXPECT_FLOAT_EQ(progress_.back(), 100.0f);
  }
}

// What lies in a folder the game does not have goes in as it is, as the folder would be moved in whole:
// an index there is no archive to patch, a deletion list no list to apply.
TEST_P(InstallFromTest, WhatLiesInANewFolderGoesInAsPlainFiles) {
  WriteFile(Game() + "keep.txt", "kept");
  WritePackagePair(Package() + "maps/0.dat", {{1, "new map"}});
  WriteFile(Package() + "maps/del.lst", "keep.txt\n");
  const std::vector<std::string> files = {"maps/0.dat", "maps/0.dat.i", "maps/del.lst"};
  std::vector<std::string> delivered;
  for (const std::string& f : files) delivered.push_back(ReadFile(Package() + f));
  ASSERT_TRUE(Install());
  for (std::size_t k = 0; k < files.size(); ++k)
    EXPECT_EQ(ReadFile(Game() + files[k]), delivered[k]) << files[k];
  EXPECT_EQ(ReadFile(Game() + "keep.txt"), "kept");
}

TEST_P(InstallFromTest, NumberedArchivesArePatchedAndOtherIndexesMarked) {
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

// An operator's package need not keep its resources in the order of its records. A zip entry is read
// front to back as it is decompressed, so such data is put on the disk first, where the package would
// be unpacked.
TEST_P(InstallFromTest, ArchiveDataInAnyOrderIsPatchedAlike) {
  WriteInstalledPair(Game() + "0.dat", 6);
  IndexFile index;
  index.header = std::string(mkpatch::kHeaderSize, 'P');
  const std::string data = std::string(60, 'y') + std::string(150, 'x') + std::string(40, 'w');
  // Resource 1 (in place) lies behind resource 4 (grown), and resource 6 (new) before both.
  for (const auto& [target, offset, size] :
       std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>>{
           {1, 210, 40}, {4, 60, 150}, {6, 0, 60}}) {
    Record r;
    r.target = target;
    r.offset = offset;
    r.size = size;
    index.records.push_back(r);
  }
  WriteFile(Package() + "0.dat", data);
  mkpatch::WriteIndex(Package() + "0.dat.i", index, mkpatch::kPackageRecord);

  ASSERT_TRUE(Install());
  EXPECT_EQ(mkpatch::ReadResource(Game() + "0.dat", 1), std::string(40, 'w'));
  EXPECT_EQ(mkpatch::ReadResource(Game() + "0.dat", 4), std::string(150, 'x'));
  EXPECT_EQ(mkpatch::ReadResource(Game() + "0.dat", 6), std::string(60, 'y'));
  EXPECT_EQ(mkpatch::ReadResource(Game() + "0.dat", 2), std::string(100, 'C'));
  if (GetParam() == From::kZip) {
    EXPECT_EQ(ReadFile(Unpacked() + "0.dat"), data);
  }
}

TEST_P(InstallFromTest, EndingsAreTestedInLowerCase) {
  WriteInstalledPair(Game() + "2.DAT", 3);
  WritePackagePair(Package() + "2.DAT", {{0, "upper"}});
  WriteFile(Game() + "gone.txt", "x");
  WriteFile(Package() + "Del.LST", "gone.txt");

  ASSERT_TRUE(Install());
  EXPECT_EQ(mkpatch::ReadResource(Game() + "2.DAT", 0), "upper");
  EXPECT_FALSE(fs::exists(Game() + "gone.txt"));
  EXPECT_FALSE(fs::exists(Game() + "Del.LST"));
}

TEST_P(InstallFromTest, TheDeletionListRemovesGameFilesOnly) {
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

// A list that cannot be read names nothing: it ends there without touching the game folder, and the
// installation goes on.
TEST_F(InstallTreeTest, AnUnreadableDeletionListEnds) {
  WriteFile(Game() + "keep.txt", "kept");
  // Reading a folder as a file fails at its first read.
  EXPECT_TRUE(installer_.ApplyDeletionList(Package()));
  EXPECT_TRUE(installer_.ApplyDeletionList(temp_ / "missing.lst"));
  EXPECT_EQ(ReadFile(Game() + "keep.txt"), "kept");
  EXPECT_EQ(installer_.lastError, "");
}

TEST_P(InstallFromTest, ProgressStaysFiniteWithoutATotal) {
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

TEST_P(InstallFromTest, AFailedCopyStopsTheInstallationUnlessTheModuleIsLocked) {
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

TEST_P(InstallFromTest, ReplacingAProtectionFileStopsTheComponentFirst) {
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

TEST_P(InstallFromTest, ABrokenArchivePatchStopsTheInstallation) {
  WriteInstalledPair(Game() + "0.dat", 10);
  WritePackagePair(Package() + "0.dat", {{5, std::string(80, 'z')}});
  WriteFile(Package() + "0.dat", "short");
  const std::string before = ReadFile(Game() + "0.dat.i");
  EXPECT_FALSE(Install());
  EXPECT_EQ(ReadFile(Game() + "0.dat.i"), before);
}

// Straight from the zip, each file is written once: of entries of one name the last is installed, as
// it would have overwritten the others when unpacked, and data that follows its records in order is
// never put anywhere else.
TEST_F(InstallTreeTest, FromTheZipTheLastEntryOfANameCountsAndNothingIsUnpacked) {
  WriteInstalledPair(Game() + "0.dat", 4);
  WritePackagePair(temp_ / "pkg.dat", {{2, std::string(70, 'q')}, {9, std::string(30, 'n')}});
  const std::string zipPath = temp_ / "temp/c1.upd";
  fs::create_directories(temp_ / "temp");
  {
    testing_support::ZipBuilder zip(zipPath);
    zip.File("a.txt", "first").File("0.dat.i", ReadFile(temp_ / "pkg.dat.i")).File("a.txt", "second");
    zip.File("0.dat", ReadFile(temp_ / "pkg.dat"));
  }
  auto zip = launcher::ZipPackage::Open(zipPath);
  ASSERT_NE(zip, nullptr);
  ASSERT_TRUE(installer_.InstallPackage(*zip, temp_ / "temp/c1"));
  EXPECT_EQ(ReadFile(Game() + "a.txt"), "second");
  EXPECT_EQ(mkpatch::ReadResource(Game() + "0.dat", 2), std::string(70, 'q'));
  EXPECT_EQ(mkpatch::ReadResource(Game() + "0.dat", 4), std::string(30, 'n'));
  EXPECT_FALSE(fs::exists(temp_ / "temp/c1"));
}

TEST_F(InstallTreeTest, AMissingFolderFails) {
  EXPECT_FALSE(installer_.InstallTree(temp_ / "nothing", temp_ / "nothing", false));
}

TEST_P(InstallFromTest, LinesAreWrittenOnlyWithLogging) {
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
  const std::string folder = wxString::FromUTF8(Unpacked()).Lower().utf8_string();
  EXPECT_TRUE(log.Contains("):process file is " + folder + "file.txt!"))
      << (log.lines().empty() ? "(none)" : log.lines().front());
}

TEST(FileSizeOf, MeasuresFilesAndGivesOneForTheRest) {
  TempDir temp;
  WriteFile(temp / "f", "12345");
  EXPECT_EQ(launcher::FileSizeOf(temp / "f", false), 5u);
  LogCapture log;
  EXPECT_EQ(launcher::FileSizeOf(temp / "missing", true), 1u);
  EXPECT_TRUE(log.Contains(" pathList.xml " + temp.path() + "missing error in update server"));
  EXPECT_EQ(launcher::FileSizeOf(temp.path(), false), 1u);
  // Sizes from 4 GiB on do not fit; the file is sparse and takes no room.
  fs::resize_file(temp / "f", 5ull << 30);
  EXPECT_EQ(launcher::FileSizeOf(temp / "f", false), 0xFFFFFFFFu);
}

}  // namespace
