// The zip reader against archives made by code: names from hostile or foreign archives, attributes,
// time stamps, encryption, links and damaged archives.
#include "launcher/update/zip_package.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "support/temp_dir.h"
#include "update/zip_fixture.h"

namespace fs = std::filesystem;
using launcher::ZipEntryInfo;
using launcher::ZipPackage;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;
using update_testing::ZipEntry;

namespace {

class ZipPackageTest : public ::testing::Test {
 protected:
  // The base folder lies inside the temporary folder, so anything written beside it has escaped.
  std::string Base() const { return temp_ / "base/"; }
  std::string ZipPath() const { return temp_ / "package.zip"; }

  std::unique_ptr<ZipPackage> Open(const std::vector<ZipEntry>& entries) {
    EXPECT_TRUE(update_testing::WriteZip(ZipPath(), entries));
    std::unique_ptr<ZipPackage> zip = ZipPackage::Open(ZipPath());
    EXPECT_NE(zip, nullptr);
    if (zip) zip->SetBaseDir(Base());
    return zip;
  }

  // The installer's order of calls for one entry.
  std::uint32_t Extract(ZipPackage& zip, int index) {
    ZipEntryInfo info;
    const std::uint32_t r = zip.GetEntry(index, &info);
    if (r != launcher::kZipOk) return r;
    return zip.ExtractEntry(index, info.name);
  }

  // Every path below the temporary folder other than the archive and the base folder's contents.
  std::vector<std::string> Escaped() const {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(temp_.path())) {
      const std::string p = e.path().string();
      if (p == ZipPath() || p.rfind(Base(), 0) == 0 || p + "/" == Base()) continue;
      out.push_back(p);
    }
    return out;
  }

  TempDir temp_;
};

struct NameCase {
  const char* stored;
  const char* safe;
};

TEST(ZipSafeName, DropsDrivesLeadingSeparatorsAndUpLevelPrefixes) {
  const NameCase cases[] = {
      {"C:\\Windows\\x.dll", "Windows\\x.dll"},
      {"/etc/x", "etc/x"},
      {"\\\\server\\share\\f", "server\\share\\f"},
      {"fred\\..\\..\\..\\windows\\f.txt", "windows\\f.txt"},
      {"C:/x/../y", "y"},
      // A drive letter is a character, of however many bytes.
      {"\xC3\xA9:x/y", "x/y"},
      {"a/..\\b", "b"},
      // The rule leaves these alone; extraction refuses them.
      {"a/../../b.txt", "../b.txt"},
      {"../x", "../x"},
      {"x/..", "x/.."},
      {"sub/deeper/f.txt", "sub/deeper/f.txt"},
  };
  for (const NameCase& c : cases) {
    EXPECT_EQ(ZipPackage::SafeName(c.stored), c.safe) << c.stored;
  }
}

struct ExtractCase {
  const char* stored;
  std::uint32_t result;
  const char* written;  // below the base folder, or null
};

TEST_F(ZipPackageTest, EntryNamesStayInsideTheBaseFolder) {
  const ExtractCase cases[] = {
      {"C:\\Windows\\x.dll", launcher::kZipOk, "Windows/x.dll"},
      {"/etc/x", launcher::kZipOk, "etc/x"},
      {"sub/deeper/f.txt", launcher::kZipOk, "sub/deeper/f.txt"},
      {"sub2\\deeper\\g.txt", launcher::kZipOk, "sub2/deeper/g.txt"},
      {"\xE6\x95\xB0\xE6\x8D\xAE/\xE6\x96\x87.txt", launcher::kZipOk,
       "\xE6\x95\xB0\xE6\x8D\xAE/\xE6\x96\x87.txt"},
      {"a/../../b.txt", launcher::kZipBadArgument, nullptr},
      {"a\\..\\..\\b.txt", launcher::kZipBadArgument, nullptr},
      {"../x", launcher::kZipBadArgument, nullptr},
      {"..\\x", launcher::kZipBadArgument, nullptr},
      {"x/..", launcher::kZipBadArgument, nullptr},
      {"x\\..", launcher::kZipBadArgument, nullptr},
  };
  for (const ExtractCase& c : cases) {
    SCOPED_TRACE(c.stored);
    ZipEntry e;
    e.name = c.stored;
    e.data = "payload";
    auto zip = Open({e});
    ASSERT_NE(zip, nullptr);
    EXPECT_EQ(Extract(*zip, 0), c.result);
    if (c.written) {
      EXPECT_EQ(ReadFile(Base() + c.written), "payload");
    }
    EXPECT_EQ(Escaped(), std::vector<std::string>());
    zip->Close();
    platform::DeleteTree(Base());
  }
}

TEST_F(ZipPackageTest, ExtractRefusesNamesThatLeaveTheBaseFolderWhateverTheCallerPasses) {
  ZipEntry e;
  e.name = "f.txt";
  e.data = "payload";
  auto zip = Open({e});
  ASSERT_NE(zip, nullptr);
  for (const char* name : {"../f.txt", "/tmp/f.txt", "C:\\f.txt", "a/../../f.txt", ""}) {
    EXPECT_EQ(zip->ExtractEntry(0, name), launcher::kZipBadArgument) << name;
  }
  EXPECT_EQ(Escaped(), std::vector<std::string>());
}

TEST_F(ZipPackageTest, ExistingLinksCannotLeadOutOfTheBaseFolder) {
  fs::create_directories(Base());
  fs::create_directories(temp_ / "outside");
  fs::create_directory_symlink(temp_ / "outside", Base() + "escape");
  WriteFile(temp_ / "target.txt", "keep");
  fs::create_symlink(temp_ / "target.txt", Base() + "file-link");
  fs::create_symlink(temp_ / "dangling", Base() + "dangling-link");

  ZipEntry through;
  through.name = "escape/x.txt";
  through.data = "evil";
  ZipEntry onto;
  onto.name = "file-link";
  onto.data = "evil";
  ZipEntry dangling;
  dangling.name = "dangling-link";
  dangling.data = "fine";
  auto zip = Open({through, onto, dangling});
  ASSERT_NE(zip, nullptr);

  EXPECT_EQ(Extract(*zip, 0), launcher::kZipBadArgument);
  EXPECT_EQ(Extract(*zip, 1), launcher::kZipBadArgument);
  EXPECT_FALSE(fs::exists(temp_ / "outside/x.txt"));
  EXPECT_EQ(ReadFile(temp_ / "target.txt"), "keep");
  // A link that leads nowhere is replaced by the file, not followed.
  EXPECT_EQ(Extract(*zip, 2), launcher::kZipOk);
  EXPECT_FALSE(fs::is_symlink(Base() + "dangling-link"));
  EXPECT_EQ(ReadFile(Base() + "dangling-link"), "fine");
  EXPECT_FALSE(fs::exists(temp_ / "dangling"));
}

TEST_F(ZipPackageTest, SymbolicLinkEntriesAreNotCreated) {
  auto zip = Open({update_testing::UnixEntry("link", "/etc/passwd", 0120777),
                   update_testing::UnixEntry("plain", "data", 0100644)});
  ASSERT_NE(zip, nullptr);
  EXPECT_EQ(Extract(*zip, 0), launcher::kZipBadArgument);
  EXPECT_FALSE(fs::exists(fs::symlink_status(Base() + "link")));
  EXPECT_EQ(Extract(*zip, 1), launcher::kZipOk);
}

TEST_F(ZipPackageTest, DirectoryEntriesCreateFoldersOnly) {
  ZipEntry slash;
  slash.name = "dir/";
  slash.externalAttributes = 0x10;
  ZipEntry flagged;
  flagged.name = "flagged";
  flagged.externalAttributes = 0x10;
  ZipEntry fromUnix = update_testing::UnixEntry("unixdir/", "", 040755);
  auto zip = Open({slash, flagged, fromUnix});
  ASSERT_NE(zip, nullptr);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Extract(*zip, i), launcher::kZipOk) << i;
  for (const char* folder : {"dir", "flagged", "unixdir"})
    EXPECT_TRUE(fs::is_directory(Base() + folder)) << folder;
  ZipEntryInfo info;
  ASSERT_EQ(zip->GetEntry(2, &info), launcher::kZipOk);
  EXPECT_EQ(info.attributes, launcher::kZipAttrDirectory | launcher::kZipAttrArchive);
}

struct AttributeCase {
  const char* what;
  ZipEntry entry;
  std::uint32_t attributes;
  bool writable;
};

TEST_F(ZipPackageTest, ReadOnlyBecomesTheOwnersWritePermission) {
  ZipEntry dosReadOnly;
  dosReadOnly.name = "f";
  dosReadOnly.externalAttributes = 0x21;
  ZipEntry dosHidden;
  dosHidden.name = "f";
  dosHidden.externalAttributes = 0x22;
  const AttributeCase cases[] = {
      {"unix 0444", update_testing::UnixEntry("f", "x", 0100444),
       launcher::kZipAttrReadOnly | launcher::kZipAttrArchive, false},
      {"unix 0644", update_testing::UnixEntry("f", "x", 0100644), launcher::kZipAttrArchive, true},
      {"dos read-only", dosReadOnly, launcher::kZipAttrReadOnly | launcher::kZipAttrArchive, false},
      {"dos hidden", dosHidden, launcher::kZipAttrHidden | launcher::kZipAttrArchive, true},
  };
  for (const AttributeCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto zip = Open({c.entry});
    ASSERT_NE(zip, nullptr);
    ZipEntryInfo info;
    ASSERT_EQ(zip->GetEntry(0, &info), launcher::kZipOk);
    EXPECT_EQ(info.attributes, c.attributes);
    ASSERT_EQ(zip->ExtractEntry(0, info.name), launcher::kZipOk);
    struct stat st;
    ASSERT_EQ(::stat((Base() + "f").c_str(), &st), 0);
    EXPECT_EQ((st.st_mode & S_IWUSR) != 0, c.writable);
    zip->Close();
    platform::DeleteTree(Base());
  }
}

std::time_t DosTimeAsUtc() {
  std::tm tm{};
  tm.tm_year = 2025 - 1900;
  tm.tm_mon = 3;
  tm.tm_mday = 12;
  tm.tm_hour = 12;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

TEST_F(ZipPackageTest, TimesComeFromTheDosTimeAndTheExtendedTimestamp) {
  const std::uint32_t modified = 1600000000;
  const std::uint32_t accessed = 1600000500;
  ZipEntry modifyOnly;
  modifyOnly.name = "modify-only";
  modifyOnly.localExtra = update_testing::ExtendedTimestamp(1, {modified});
  ZipEntry both;
  both.name = "both";
  // A foreign record of 300 bytes first: its size does not fit in one byte.
  both.localExtra = update_testing::ExtraRecord(0x7075, std::string(300, 'u')) +
                    update_testing::ExtendedTimestamp(3, {modified, accessed});
  ZipEntry plain;
  plain.name = "plain";
  auto zip = Open({modifyOnly, both, plain});
  ASSERT_NE(zip, nullptr);
  const std::time_t dos = DosTimeAsUtc();

  struct Expected {
    const char* name;
    std::time_t modify, access, create;
  } expected[] = {
      {"modify-only", modified, dos, dos},
      {"both", modified, accessed, dos},
      {"plain", dos, dos, dos},
  };
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(expected[i].name);
    ZipEntryInfo info;
    ASSERT_EQ(zip->GetEntry(i, &info), launcher::kZipOk);
    EXPECT_EQ(info.modifyTime, expected[i].modify);
    EXPECT_EQ(info.accessTime, expected[i].access);
    EXPECT_EQ(info.createTime, expected[i].create);
    ASSERT_EQ(zip->ExtractEntry(i, info.name), launcher::kZipOk);
    struct stat st;
    ASSERT_EQ(::stat((Base() + expected[i].name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, expected[i].modify);
    EXPECT_EQ(st.st_atime, expected[i].access);
  }
}

TEST_F(ZipPackageTest, EmptyArchiveHasNoEntries) {
  auto zip = Open({});
  ASSERT_NE(zip, nullptr);
  ZipEntryInfo info;
  info.index = 99;
  EXPECT_EQ(zip->GetEntry(-1, &info), launcher::kZipOk);
  EXPECT_EQ(info.index, 0);
  EXPECT_EQ(zip->GetEntry(0, &info), launcher::kZipBadArgument);
  EXPECT_EQ(zip->GetEntry(-2, &info), launcher::kZipBadArgument);
  EXPECT_EQ(zip->ExtractEntry(0, "x"), launcher::kZipBadArgument);
}

TEST_F(ZipPackageTest, EncryptedEntryLeavesAnEmptyFile) {
  ZipEntry secret;
  secret.name = "secret.txt";
  secret.data = "classified";
  secret.password = "pw";
  auto zip = Open({secret});
  ASSERT_NE(zip, nullptr);
  EXPECT_EQ(Extract(*zip, 0), launcher::kZipPassword);
  EXPECT_TRUE(fs::exists(Base() + "secret.txt"));
  EXPECT_EQ(fs::file_size(Base() + "secret.txt"), 0u);
}

TEST_F(ZipPackageTest, EntriesCanBeVisitedInAnyOrder) {
  std::vector<ZipEntry> entries(3);
  entries[0].name = "a";
  entries[1].name = "b";
  entries[2].name = "c";
  for (ZipEntry& e : entries) e.data = e.name + e.name;
  auto zip = Open(entries);
  ASSERT_NE(zip, nullptr);
  EXPECT_EQ(zip->BaseDir(), Base());
  ZipEntryInfo info;
  ASSERT_EQ(zip->GetEntry(-1, &info), launcher::kZipOk);
  EXPECT_EQ(info.index, 3);
  for (int i : {2, 0, 1, 1}) {
    ASSERT_EQ(zip->GetEntry(i, &info), launcher::kZipOk);
    EXPECT_EQ(info.index, i);
    EXPECT_EQ(info.name, entries[static_cast<std::size_t>(i)].name);
    EXPECT_EQ(info.size, 2);
  }
  EXPECT_EQ(zip->ExtractEntry(0, "a"), launcher::kZipOk);
  EXPECT_EQ(ReadFile(Base() + "a"), "aa");
}

TEST_F(ZipPackageTest, BaseFolderStartsAsTheCurrentFolder) {
  ASSERT_TRUE(update_testing::WriteZip(ZipPath(), {}));
  auto zip = ZipPackage::Open(ZipPath());
  ASSERT_NE(zip, nullptr);
  EXPECT_EQ(zip->BaseDir(), platform::CurrentDir());
  zip->SetBaseDir("/some/folder");
  EXPECT_EQ(zip->BaseDir(), "/some/folder/");
}

TEST_F(ZipPackageTest, MissingOrForeignFilesDoNotOpen) {
  launcher::ZipResult result = launcher::kZipOk;
  EXPECT_EQ(ZipPackage::Open(temp_ / "missing.zip", &result), nullptr);
  EXPECT_EQ(result, launcher::kZipNoFile);
  WriteFile(temp_ / "text.zip", std::string(4096, 'x'));
  result = launcher::kZipOk;
  EXPECT_EQ(ZipPackage::Open(temp_ / "text.zip", &result), nullptr);
  EXPECT_EQ(result, launcher::kZipNoFile);
  EXPECT_EQ(ZipPackage::Open(temp_.path()), nullptr);
}

// Overwrites the first occurrence of what in the file at path.
void Corrupt(const std::string& path, const std::string& what, const std::string& with) {
  std::string bytes = ReadFile(path);
  const std::size_t at = bytes.find(what);
  ASSERT_NE(at, std::string::npos);
  bytes.replace(at, with.size(), with);
  WriteFile(path, bytes);
}

TEST_F(ZipPackageTest, DamagedArchivesGiveTheirCodes) {
  ZipEntry stored;
  stored.name = "stored.txt";
  stored.data = "hello, stored world";
  stored.method = 0;
  ZipEntry second;
  second.name = "second.txt";
  second.data = "second";
  second.method = 0;
  ASSERT_TRUE(update_testing::WriteZip(ZipPath(), {stored, second}));
  // The first local header loses its signature.
  Corrupt(ZipPath(), std::string("PK\x03\x04", 4) + std::string(1, '\x14'), "XX");

  auto zip = ZipPackage::Open(ZipPath());
  ASSERT_NE(zip, nullptr);
  zip->SetBaseDir(Base());
  EXPECT_EQ(zip->ExtractEntry(0, "stored.txt"), launcher::kZipCorrupt);
  ZipEntryInfo info;
  EXPECT_EQ(zip->GetEntry(0, &info), launcher::kZipCorrupt);
  // One damaged entry does not stop the next; here the next one's data is intact.
  EXPECT_EQ(Extract(*zip, 1), launcher::kZipOk);
  EXPECT_EQ(ReadFile(Base() + "second.txt"), "second");
}

TEST_F(ZipPackageTest, DataThatFailsItsCheckIsReported) {
  ZipEntry stored;
  stored.name = "stored.txt";
  stored.data = "hello, stored world";
  stored.method = 0;
  ZipEntry deflated;
  deflated.name = "deflated.txt";
  deflated.data = std::string(20000, 'a') + "tail";
  ASSERT_TRUE(update_testing::WriteZip(ZipPath(), {stored, deflated}));
  Corrupt(ZipPath(), "hello, stored", "jello");

  auto zip = ZipPackage::Open(ZipPath());
  ASSERT_NE(zip, nullptr);
  zip->SetBaseDir(Base());
  EXPECT_EQ(Extract(*zip, 0), launcher::kZipFlateFailed);
  EXPECT_EQ(Extract(*zip, 1), launcher::kZipOk);
  EXPECT_EQ(ReadFile(Base() + "deflated.txt"), deflated.data);
}

// The installer writes an entry's bytes to their place as they are decompressed: the data comes in any
// pieces asked for, and its checksum is checked at its end, after the last piece has been handed out.
TEST_F(ZipPackageTest, AnEntryIsReadAsItIsDecompressedAndCheckedAtItsEnd) {
  std::string big;
  for (std::size_t k = 0; big.size() < 300000; ++k) big += std::to_string(k * 7919) + ",";
  ZipEntry deflated;
  deflated.name = "big.bin";
  deflated.data = big;
  ZipEntry stored;
  stored.name = "stored.txt";
  stored.data = "hello, stored world";
  stored.method = 0;
  ZipEntry locked;
  locked.name = "locked.txt";
  locked.data = "secret";
  locked.password = "pw";
  auto zip = Open({deflated, stored, locked, update_testing::UnixEntry("link", "target", 0120777)});
  ASSERT_NE(zip, nullptr);

  auto readAll = [&](int index, std::size_t piece, std::string* out) {
    launcher::ZipResult r = zip->OpenData(index);
    std::vector<char> buffer(piece);
    while (r == launcher::kZipOk) {
      std::size_t got = 0;
      r = zip->ReadData(buffer.data(), buffer.size(), &got);
      if (got == 0) break;
      out->append(buffer.data(), got);
    }
    const launcher::ZipResult closed = zip->CloseData();
    return r != launcher::kZipOk ? r : closed;
  };
  for (std::size_t piece : {std::size_t{1} << 20, std::size_t{4093}}) {
    std::string read;
    EXPECT_EQ(readAll(0, piece, &read), launcher::kZipOk) << piece;
    EXPECT_EQ(read, big) << piece;
  }
  ZipPackage::Details details;
  ASSERT_EQ(zip->GetDetails(0, &details), launcher::kZipOk);
  EXPECT_EQ(details.fullSize, big.size());
  EXPECT_EQ(details.info.name, "big.bin");

  // A piece taken and the rest left: nothing to check, nothing wrong.
  ASSERT_EQ(zip->OpenData(1), launcher::kZipOk);
  char first[5];
  std::size_t got = 0;
  EXPECT_EQ(zip->ReadData(first, sizeof first, &got), launcher::kZipOk);
  EXPECT_EQ(std::string(first, got), "hello");
  EXPECT_EQ(zip->CloseData(), launcher::kZipOk);

  std::string ignored;
  EXPECT_EQ(readAll(2, 64, &ignored), launcher::kZipPassword);
  EXPECT_EQ(readAll(3, 64, &ignored), launcher::kZipBadArgument);
  zip.reset();

  // Damaged data is handed out whole, and refused at its end.
  Corrupt(ZipPath(), "hello, stored", "jello");
  zip = ZipPackage::Open(ZipPath());
  ASSERT_NE(zip, nullptr);
  std::string damaged;
  EXPECT_EQ(readAll(1, 64, &damaged), launcher::kZipFlateFailed);
  EXPECT_EQ(damaged, "jello, stored world");
}

TEST_F(ZipPackageTest, TheListedSizeIsTheSumOfTheEntriesAsTheDirectoryListsThem) {
  const struct {
    std::vector<std::size_t> sizes;
    std::uint64_t listed;
  } cases[] = {
      {{}, 0},
      {{0}, 0},
      {{3, 5}, 8},
      // A megabyte of zeros takes a kilobyte in the package and its megabyte unpacked.
      {{1 << 20, 10}, (1 << 20) + 10},
  };
  for (const auto& c : cases) {
    std::vector<ZipEntry> entries;
    for (std::size_t size : c.sizes) {
      ZipEntry e;
      e.name = "e" + std::to_string(entries.size());
      e.data = std::string(size, '\0');
      entries.push_back(e);
    }
    auto zip = Open(entries);
    ASSERT_NE(zip, nullptr);
    EXPECT_EQ(zip->ListedBytes(), c.listed) << c.sizes.size() << " entries";
    // Walking the directory leaves the entries where they were.
    if (!entries.empty()) {
      EXPECT_EQ(Extract(*zip, static_cast<int>(entries.size()) - 1), launcher::kZipOk);
      EXPECT_EQ(fs::file_size(Base() + entries.back().name), c.sizes.back());
    }
  }
}

// Names the file system cannot take are failures with the system's reason, not names to leave out.
TEST_F(ZipPackageTest, ANameTheFileSystemCannotTakeFailsWithItsReason) {
  std::string deep;
  for (int i = 0; i < 21; ++i) deep += std::string(200, 'd') + "/";
  const struct {
    const char* what;
    std::string name;
    std::uint32_t result;
    int error;
  } cases[] = {
      {"a part too long", std::string(300, 'n') + ".txt", launcher::kZipNoFile, ENAMETOOLONG},
      {"a folder part too long", std::string(300, 'n') + "/f.txt", launcher::kZipNoFile, ENAMETOOLONG},
      {"a path too long", deep + "f.txt", launcher::kZipNoFile, ENAMETOOLONG},
      {"a file where its folder must be", "blocker/f.txt", launcher::kZipNoFile, ENOTDIR},
      {"a name that leaves", "../f.txt", launcher::kZipBadArgument, 0},
      {"a name that fits", "fits/f.txt", launcher::kZipOk, 0},
  };
  std::vector<ZipEntry> entries(1);
  entries[0].name = "blocker";
  entries[0].data = "a file";
  for (const auto& c : cases) {
    ZipEntry e;
    e.name = c.name;
    e.data = "data";
    entries.push_back(e);
  }
  auto zip = Open(entries);
  ASSERT_NE(zip, nullptr);
  ASSERT_EQ(Extract(*zip, 0), launcher::kZipOk);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_EQ(Extract(*zip, static_cast<int>(i) + 1), cases[i].result);
    EXPECT_EQ(zip->LastError(), cases[i].error);
  }
  EXPECT_EQ(ReadFile(Base() + "fits/f.txt"), "data");
  EXPECT_TRUE(Escaped().empty());
}

}  // namespace
