// In-place patching of the resource archives: where the bytes and records of a package land in the
// installed pair, index-only updates, and the failures that must leave the installed pair as it was.
#include "launcher/update/archive_index.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"
#include "update/archive_fixture.h"
#include "update/log_capture.h"

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;
using namespace update_testing;

namespace {

// Each test gets its own temporary folder holding game/ and package/. Game() and Package() end in
// a slash, so file names are appended directly.
class ArchivePatchTest : public ::testing::Test {
 protected:
  void SetUp() override { FreshFolders(); }
  // An empty game folder and package folder.
  void FreshFolders() {
    fs::remove_all(Game());
    fs::remove_all(Package());
    fs::create_directories(Game());
    fs::create_directories(Package());
  }
  std::string Game() const { return temp_ / "game/"; }
  std::string Package() const { return temp_ / "package/"; }

  // The package index and the installed index share a name. Logging is off unless a test needs to
  // read the messages.
  bool Apply(const std::string& name = "0.dat.i", bool log = false) {
    return launcher::ApplyArchivePatch(Package() + name, Game() + name, log);
  }

  // The resource read through the installed index.
  std::string Resource(std::uint32_t k, const std::string& data = "0.dat") const {
    // The fallback text never equals any expected resource bytes, so a record that cannot be read
    // shows up as a mismatch.
    return mkpatch::ReadResource(Game() + data, k).value_or("<unreadable>");
  }

  TempDir temp_;
};

struct PatchCase {
  const char* what;
  std::uint32_t target;
  std::uint32_t size;
  std::uint32_t offset;    // expected offset of the patched record
  std::uint64_t dataSize;  // expected size of the installed 0.dat
  std::uint32_t count;     // expected record count of the installed index
};

TEST_F(ArchivePatchTest, PackageRecordsReplaceGrowOrAppend) {
  // Ten installed resources of 100 bytes each, so resource 5 sits at 500. Eighty or 100 bytes fit
  // its slot and are written at 500, keeping 0.dat at 1000 bytes. One hundred twenty bytes do not
  // fit, so they go to offset 1000, making 1120. Target 10 equals the count, so a new record is
  // appended at 1000 and 0.dat grows to 1050.
  const PatchCase cases[] = {
      {"smaller: in place", 5, 80, 500, 1000, 10},
      {"same size: in place", 5, 100, 500, 1000, 10},
      {"larger: moved to the end", 5, 120, 1000, 1120, 10},
      {"target at the count: appended", 10, 50, 1000, 1050, 11},
  };
  for (const PatchCase& c : cases) {
    SCOPED_TRACE(c.what);
    WriteInstalledPair(Game() + "0.dat", 10);
    const std::string bytes(c.size, 'z');
    WritePackagePair(Package() + "0.dat", {{c.target, bytes}});
    ASSERT_TRUE(Apply());

    const IndexFile index = ReadInstalled(Game() + "0.dat.i");
    // The installed header is kept; the package's header of 'P' bytes is not copied.
    EXPECT_EQ(index.header, Header());
    ASSERT_EQ(index.records.size(), c.count);
    // The installed record takes the attributes the package gave position 0, together with the
    // offset where the bytes landed.
    Record expected = PackageRecord(0, c.offset, {c.target, bytes});
    EXPECT_TRUE(SameRecord(index.records[c.target], expected));
    EXPECT_EQ(Resource(c.target), bytes);
    EXPECT_EQ(fs::file_size(Game() + "0.dat"), c.dataSize);
    // Overwritten in place only as far as the new resource reaches; a moved resource leaves its old
    // bytes where they were.
    const std::uint32_t overwritten = c.offset == 500 ? c.size : 0;
    const std::string data = ReadFile(Game() + "0.dat");
    EXPECT_EQ(data.substr(500 + overwritten, 100 - overwritten), std::string(100 - overwritten, 'F'));
    for (std::uint32_t k = 0; k < 10; ++k) {
      if (k != c.target) {
        EXPECT_EQ(Resource(k), std::string(100, static_cast<char>('A' + k))) << k;
      }
    }
  }
}

TEST_F(ArchivePatchTest, NewResourcesTakeTheNextFreeNumbers) {
  WriteInstalledPair(Game() + "0.dat", 10);
  // Targets at or past the count get the next free numbers in package order: 50 becomes 10, so the
  // later target 10 becomes 11. Target 3 exists and is replaced in place, giving 12 records.
  WritePackagePair(Package() + "0.dat", {{50, "fifty"}, {10, "ten"}, {3, "three"}});
  ASSERT_TRUE(Apply());
  const IndexFile index = ReadInstalled(Game() + "0.dat.i");
  ASSERT_EQ(index.records.size(), 12u);
  EXPECT_EQ(Resource(10), "fifty");
  EXPECT_EQ(Resource(11), "ten");
  EXPECT_EQ(Resource(3), "three");
}

TEST_F(ArchivePatchTest, ALaterRecordForTheSameTargetWins) {
  // The first moves resource 5 to the end; the second, smaller, must not be written at the old place
  // while the record keeps pointing at the moved bytes.
  WriteInstalledPair(Game() + "0.dat", 10);
  WritePackagePair(Package() + "0.dat", {{5, std::string(150, 'x')}, {5, std::string(60, 'y')}});
  ASSERT_TRUE(Apply());
  // After the second record is applied, its 60 bytes are what the installed record points to.
  EXPECT_EQ(Resource(5), std::string(60, 'y'));
}

TEST_F(ArchivePatchTest, AResourceWithoutLocalDataIsAppended) {
  WriteInstalledPair(Game() + "0.dat", 10);
  IndexFile index = ReadInstalled(Game() + "0.dat.i");
  // With no local data there is no slot to reuse. Even 80 bytes, less than the old 100, go to the
  // end: offset 1000, file size 1080.
  index.records[5].offset = mkpatch::kNoLocalData;
  mkpatch::WriteIndex(Game() + "0.dat.i", index, mkpatch::kInstalledRecord);
  WritePackagePair(Package() + "0.dat", {{5, std::string(80, 'z')}});

  ASSERT_TRUE(Apply());
  EXPECT_EQ(fs::file_size(Game() + "0.dat"), 1080u);
  EXPECT_EQ(ReadInstalled(Game() + "0.dat.i").records[5].offset, 1000u);
  EXPECT_EQ(Resource(5), std::string(80, 'z'));
}

TEST_F(ArchivePatchTest, AppendedRecordsFollowTheLastWholeRecord) {
  WriteInstalledPair(Game() + "0.dat", 10);
  // Seven bytes are not a whole record. The new record is written right after record 9, and the
  // index ends up as the header plus exactly 11 records, with the partial tail gone.
  WriteFile(Game() + "0.dat.i", ReadFile(Game() + "0.dat.i") + "trail!!");
  WritePackagePair(Package() + "0.dat", {{10, "new"}});
  ASSERT_TRUE(Apply());
  EXPECT_EQ(fs::file_size(Game() + "0.dat.i"), mkpatch::kHeaderSize + 11 * mkpatch::kInstalledRecord);
  EXPECT_EQ(Resource(10), "new");
}

// An index larger than the blocks it is read and copied in: changed records at the end of a block, one
// of them straddling two, and every other record copied as it was.
TEST_F(ArchivePatchTest, ALargeIndexKeepsEveryRecordThePackageDoesNotChange) {
  // A count large enough to make the index span several read blocks, which the single-block tests
  // above never do.
  const std::uint32_t count = 110000;
  WriteInstalledPair(Game() + "0.dat", count);
  const IndexFile before = ReadInstalled(Game() + "0.dat.i");
  // Record 104850 spans the end of the index's second MiB.
  const std::vector<PackageResource> resources = {
      {104849, "x"}, {104850, std::string(100, 'y')}, {104851, std::string(150, 'w')}, {count + 7, "new"}};
  WritePackagePair(Package() + "0.dat", resources);
  ASSERT_TRUE(Apply());

  const IndexFile after = ReadInstalled(Game() + "0.dat.i");
  ASSERT_EQ(after.records.size(), count + 1);
  std::uint32_t unchanged = 0;
  for (std::uint32_t k = 0; k < count; ++k) {
    // The three changed records are skipped. Every other record must match its old offset and
    // attributes, so no record is lost or shifted where blocks are copied.
    if (k < 104849 || k > 104851) unchanged += SameRecord(after.records[k], before.records[k]) ? 1 : 0;
  }
  EXPECT_EQ(unchanged, count - 3);
  for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(Resource(resources[k].target), resources[k].bytes) << k;
  // Target count + 7 is past the end, so it takes the next free number, which is count.
  EXPECT_EQ(Resource(count), "new");
  // The 150-byte resource does not fit in its 100-byte slot. It is appended where the original
  // data ends, at 100 times count. The smaller 'x' and 'y' resources stay in place.
  EXPECT_EQ(after.records[104851].offset, 100 * count);
}

TEST_F(ArchivePatchTest, ANewArchivePairIsCopiedAsItIs) {
  // With no installed pair for 1.dat, the package pair is copied byte for byte.
  WriteInstalledPair(Package() + "1.dat", 3);
  ASSERT_TRUE(Apply("1.dat.i"));
  EXPECT_EQ(ReadFile(Game() + "1.dat"), ReadFile(Package() + "1.dat"));
  EXPECT_EQ(ReadFile(Game() + "1.dat.i"), ReadFile(Package() + "1.dat.i"));
}

// arrange runs after the installed pair is written, to break one file. logged is a substring the
// log must contain, matched exactly as written.
struct FailureCase {
  const char* what;
  void (*arrange)(const std::string& game, const std::string& package);
  const char* logged;
};

TEST_F(ArchivePatchTest, FailuresLeaveTheInstalledPairAlone) {
  const FailureCase cases[] = {
      {"package record beyond its data",
       [](const std::string&, const std::string& package) {
         WritePackagePair(package + "0.dat", {{5, std::string(80, 'z')}});
         // The record still claims 80 bytes, but the package data file now holds only 40.
         WriteFile(package + "0.dat", std::string(40, 'z'));
       },
       "patched from"},
      {"installed record beyond its data",
       [](const std::string& game, const std::string& package) {
         // Cut to 550 bytes, the installed data no longer holds the whole of resource 5, which
         // spans 500 to 599.
         WriteFile(game + "0.dat", ReadFile(game + "0.dat").substr(0, 550));
         WritePackagePair(package + "0.dat", {{5, std::string(80, 'z')}});
       },
       "patched from"},
      {"package index without a whole header",
       [](const std::string&, const std::string& package) {
         WritePackagePair(package + "0.dat", {{5, "z"}});
         WriteFile(package + "0.dat.i", "short");
       },
       "load error"},
      {"installed index without a whole header",
       [](const std::string& game, const std::string& package) {
         WriteFile(game + "0.dat.i", std::string(100, 'h'));
         WritePackagePair(package + "0.dat", {{5, "z"}});
       },
       "load error"},
      {"installed index missing",
       [](const std::string& game, const std::string& package) {
         fs::remove(game + "0.dat.i");
         WritePackagePair(package + "0.dat", {{5, "z"}});
       },
       "0.dat.i file not exsited"},
      {"package index missing",
       [](const std::string&, const std::string& package) { WriteFile(package + "0.dat", "z"); },
       "0.dat.i file not exsited"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.what);
    FreshFolders();
    WriteInstalledPair(Game() + "0.dat", 10);
    c.arrange(Game(), Package());
    // The snapshot is taken after arranging, so the checks below show that the failed Apply wrote
    // nothing. A missing index gives an empty snapshot, and its comparison is skipped.
    const std::string data = ReadFile(Game() + "0.dat");
    const std::string index = fs::exists(Game() + "0.dat.i") ? ReadFile(Game() + "0.dat.i") : "";

    LogCapture log;
    EXPECT_FALSE(Apply("0.dat.i", true));
    // On failure, the last logged line is printed to help find which message was written instead.
    EXPECT_TRUE(log.Contains(c.logged)) << (log.lines().empty() ? "(no line)" : log.lines().back());
    EXPECT_EQ(ReadFile(Game() + "0.dat"), data);
    if (!index.empty()) {
      EXPECT_EQ(ReadFile(Game() + "0.dat.i"), index);
    }
  }
}

TEST_F(ArchivePatchTest, ANewPairThatCannotBeCopiedFails) {
  // An index holding only a header, with no data file beside it, so copying the new pair fails.
  WriteFile(Package() + "2.dat.i", std::string(mkpatch::kHeaderSize, 'h'));  // its data file is missing
  LogCapture log;
  EXPECT_FALSE(Apply("2.dat.i", true));
  EXPECT_TRUE(log.Contains("may be config error!"));
  EXPECT_FALSE(Apply("2.dat.i", false));
  // The second call, with logging off, fails without adding a line; only the first call's message
  // is there.
  EXPECT_EQ(log.lines().size(), 1u);  // nothing logged when logging is off
}

TEST_F(ArchivePatchTest, AWriteThatFailsIsReported) {
  // Writes to /dev/full always fail, so the symlink makes every write to the installed data fail
  // while reading the index still works.
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  // The installed data file takes no bytes: every write to it fails.
  WriteInstalledPair(Game() + "0.dat", 10);
  fs::remove(Game() + "0.dat");
  fs::create_symlink("/dev/full", Game() + "0.dat");
  // Target 10 is past the count, so these 70000 bytes must be appended to the data file, forcing a
  // write.
  WritePackagePair(Package() + "0.dat", {{10, std::string(70000, 'z')}});
  launcher::ArchiveIndex installed;
  installed.path = Game() + "0.dat";
  launcher::ArchiveIndex package;
  package.path = Package() + "0.dat";
  // These readers take the data file's path and read the ".i" beside it, unlike
  // ReadInstalledIndexFile below, which is given the index path itself.
  ASSERT_TRUE(launcher::ReadInstalledIndexOfData(installed));
  ASSERT_TRUE(launcher::ReadPackageIndexOfData(package));
  EXPECT_FALSE(launcher::WriteArchiveEntries(package, installed));
}

TEST_F(ArchivePatchTest, WriteArchiveEntriesNeedsAllThreeFiles) {
  WriteInstalledPair(Game() + "0.dat", 10);
  WritePackagePair(Package() + "0.dat", {{5, "z"}});
  launcher::ArchiveIndex installed;
  installed.path = Game() + "0.dat";
  launcher::ArchiveIndex package;
  package.path = Package() + "0.dat";
  ASSERT_TRUE(launcher::ReadInstalledIndexOfData(installed));
  ASSERT_TRUE(launcher::ReadPackageIndexOfData(package));

  // A copy of the read package index whose data file does not exist, so no bytes can be read from
  // it.
  launcher::ArchiveIndex missing = package;
  missing.path = Package() + "gone.dat";
  EXPECT_FALSE(launcher::WriteArchiveEntries(missing, installed));
  const std::string data = ReadFile(Game() + "0.dat");
  // The installed index is removed after it was read. Writing must fail and leave the installed
  // data untouched.
  fs::remove(Game() + "0.dat.i");
  EXPECT_FALSE(launcher::WriteArchiveEntries(package, installed));
  EXPECT_EQ(ReadFile(Game() + "0.dat"), data);
}

TEST_F(ArchivePatchTest, ReadersCountWholeRecordsAndRememberFieldPositions) {
  WriteInstalledPair(Game() + "0.dat", 3);
  // Three trailing bytes, not a whole record, are ignored, so count stays 3.
  WriteFile(Game() + "0.dat.i", ReadFile(Game() + "0.dat.i") + "xyz");
  launcher::ArchiveIndex installed;
  installed.path = Game() + "0.dat.i";
  ASSERT_TRUE(launcher::ReadInstalledIndexFile(installed));
  ASSERT_EQ(installed.count, 3u);
  EXPECT_EQ(installed.records[2].offset, 200u);
  EXPECT_EQ(installed.records[2].attr4, 2002u);
  // Record 2 begins after the header and two whole records.
  EXPECT_EQ(launcher::InstalledRecordPosition(2), 176);

  WritePackagePair(Package() + "0.dat", {{4, "abc"}, {9, "de"}});
  launcher::ArchiveIndex package;
  package.path = Package() + "0.dat.i";
  ASSERT_TRUE(launcher::ReadPackageIndexFile(package));
  ASSERT_EQ(package.count, 2u);
  // The second package resource follows the 3 bytes of "abc", so its offset is 3.
  EXPECT_EQ(package.records[1].offset, 3u);
  EXPECT_EQ(package.records[1].size, 2u);
  EXPECT_EQ(package.records[1].target, 9u);
}

class IndexOnlyTest : public ArchivePatchTest {
 protected:
  // Works on the Map.i index files alone; the tests below remove or never write the data files.
  bool Mark() { return launcher::MarkIndexEntries(Game() + "Map.i", Package() + "Map.i"); }
};

TEST_F(IndexOnlyTest, ListedResourcesLoseTheirLocalData) {
  WriteInstalledPair(Game() + "Map", 10);
  fs::remove(Game() + "Map");
  // The data files are removed on both sides, so marking must need the indexes alone.
  WritePackagePair(Package() + "Map", {{3, std::string(55, 'q')}, {12, std::string(7, 'r')}});
  fs::remove(Package() + "Map");

  ASSERT_TRUE(Mark());
  const IndexFile index = ReadInstalled(Game() + "Map.i");
  EXPECT_EQ(index.header, Header());
  ASSERT_EQ(index.records.size(), 11u);
  // Record 3 takes the package's attributes, with no local data. Target 12 is past the count and
  // becomes record 10, and unlisted record 4 keeps offset 400.
  EXPECT_TRUE(
      SameRecord(index.records[3], PackageRecord(0, mkpatch::kNoLocalData, {3, std::string(55, 'q')})));
  EXPECT_TRUE(
      SameRecord(index.records[10], PackageRecord(1, mkpatch::kNoLocalData, {12, std::string(7, 'r')})));
  EXPECT_EQ(index.records[4].offset, 400u);
  // Nothing but the index was written.
  EXPECT_EQ(std::distance(fs::directory_iterator(Game()), fs::directory_iterator()), 1);
}

TEST_F(IndexOnlyTest, ANewIndexIsCopiedWithoutLocalData) {
  // With no installed index, the package index is copied with every offset set to no local data
  // and each size kept.
  WriteInstalledPair(Package() + "Map", 4);
  ASSERT_TRUE(Mark());
  const IndexFile index = ReadInstalled(Game() + "Map.i");
  ASSERT_EQ(index.records.size(), 4u);
  for (const Record& r : index.records) {
    EXPECT_EQ(r.offset, mkpatch::kNoLocalData);
    EXPECT_EQ(r.size, 100u);
  }
}

TEST_F(IndexOnlyTest, MissingOrUnreadableIndexesFail) {
  // The steps build on each other: both indexes missing, then the package index missing, then a
  // package index too short to read.
  EXPECT_FALSE(Mark());  // neither exists
  WriteInstalledPair(Game() + "Map", 2);
  EXPECT_FALSE(Mark());  // no package index
  WriteFile(Package() + "Map.i", "too short");
  EXPECT_FALSE(Mark());
}

}  // namespace
