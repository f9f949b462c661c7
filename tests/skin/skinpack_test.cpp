// tarn-skinpack: what goes into the archive, in which order, and that the same skin always gives the
// same bytes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unzip.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "skin_check.h"
#include "support/temp_dir.h"
#include "tools/skinpack/skin_pack.h"

namespace {

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// One archive entry as minizip reports it: its name, its uncompressed bytes, and the header info
// with date and flags.
struct Entry {
  std::string name;
  std::string bytes;
  unz_file_info64 info;
};

// Returns the entries in the archive's own order. It gives an empty vector when the file cannot be
// opened, and stops at the first entry whose info or data cannot be read, so a count check catches
// a damaged archive.
std::vector<Entry> Entries(const std::string& archive) {
  std::vector<Entry> entries;
  unzFile zip = unzOpen64(archive.c_str());
  if (!zip) return entries;
  for (int step = unzGoToFirstFile(zip); step == UNZ_OK; step = unzGoToNextFile(zip)) {
    Entry e;
    char name[512];
    if (unzGetCurrentFileInfo64(zip, &e.info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) break;
    e.name = name;
    if (unzOpenCurrentFile(zip) != UNZ_OK) break;
    char buffer[4096];
    int got = 0;
    while ((got = unzReadCurrentFile(zip, buffer, sizeof buffer)) > 0) e.bytes.append(buffer, got);
    unzCloseCurrentFile(zip);
    entries.push_back(e);
  }
  unzClose(zip);
  return entries;
}

// A small skin with nested folders, hidden files that must stay out, a non-ASCII name and an empty file.
void MakeSkin(const std::string& dir, bool reverse) {
  // Three hidden names must not be packed: a dot file at the top, one in a dot folder, and one in
  // a subfolder. That leaves six visible files.
  std::vector<std::pair<std::string, std::string>> files = {
      {"launcherSkin.xml", "<Window size=\"10,10\"/>"},
      {"Images/b.png", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(3000, 'x')},
      {"images/a.png", "aaa"},
      {"images/deeper/c.bmp", "BM"},
      {"empty.txt", ""},
      {"\xE5\x90\x8D.xml", "<Window/>"},  // "名.xml"
      {".hidden", "no"},
      {".git/config", "no"},
      {"images/.thumbs", "no"},
  };
  // Reversing changes only the order in which files are created on disk, not their names or
  // contents.
  if (reverse) std::reverse(files.begin(), files.end());
  for (const auto& [name, bytes] : files) {
    const std::string path = dir + name;
    // dir ends in '/', so for a top-level name such as "empty.txt" this creates dir itself.
    platform::CreateDirs(path.substr(0, path.rfind('/')));
    WriteFile(path, bytes);
  }
}

TEST(SkinPack, PacksEveryVisibleFileByteOrderedWithItsContent) {
  TempDir dir;
  const std::string skin = dir / "skin/";
  MakeSkin(skin, false);
  std::string error;
  ASSERT_TRUE(skinpack::PackFolder(skin, dir / "bt.dat", &error)) << error;

  std::vector<Entry> entries = Entries(dir / "bt.dat");
  std::vector<std::string> names;
  for (const Entry& e : entries) names.push_back(e.name);
  // The order is by bytes, not case-folded. "Images/b.png" comes first because 'I' (0x49) sorts
  // before 'e' (0x65), and the UTF-8 name comes last because its first byte 0xE5 is above every
  // ASCII byte.
  EXPECT_EQ(names, (std::vector<std::string>{"Images/b.png", "empty.txt", "images/a.png",
                                             "images/deeper/c.bmp", "launcherSkin.xml", "\xE5\x90\x8D.xml"}));
  // Compares each entry against the file it came from, including the empty file and the binary
  // PNG.
  for (const Entry& e : entries) EXPECT_EQ(e.bytes, ReadFile(skin + e.name)) << e.name;
}

TEST(SkinPack, EntriesCarryOneFixedTimeAndMarkUtf8Names) {
  TempDir dir;
  MakeSkin(dir / "skin/", false);
  std::string error;
  ASSERT_TRUE(skinpack::PackFolder(dir / "skin", dir / "bt.dat", &error)) << error;
  for (const Entry& e : Entries(dir / "bt.dat")) {
    SCOPED_TRACE(e.name);
    // minizip gives the full year and a zero-based month, so this is 1 January 1980, the earliest
    // date a ZIP header can hold.
    EXPECT_EQ(e.info.tmu_date.tm_year, 1980u);
    EXPECT_EQ(e.info.tmu_date.tm_mon, 0u);
    EXPECT_EQ(e.info.tmu_date.tm_mday, 1u);
    // The fields are unsigned, so a sum of 0 means hour, minute and second are all 0.
    EXPECT_EQ(e.info.tmu_date.tm_hour + e.info.tmu_date.tm_min + e.info.tmu_date.tm_sec, 0u);
    const bool ascii = std::all_of(e.name.begin(), e.name.end(), [](char c) { return (c & 0x80) == 0; });
    // 0x800 is the ZIP header's UTF-8 name flag. It must be set exactly for names with a byte of
    // 0x80 or above, which here is only the non-ASCII name.
    EXPECT_EQ((e.info.flag & 0x800) != 0, !ascii);
  }
}

// Builds on two machines differ in the order files were written and in their times; the archive must not.
TEST(SkinPack, SameSkinGivesTheSameBytes) {
  TempDir dir;
  MakeSkin(dir / "one/", false);
  MakeSkin(dir / "two/", true);
  // Only folder two gets these times. If the packer stored file times, the two archives would
  // differ.
  platform::SetFileTimes(dir / "two/images/a.png", 1000000000, 1000000000);
  platform::SetFileTimes(dir / "two/launcherSkin.xml", 1700000000, 1700000000);
  std::string error;
  ASSERT_TRUE(skinpack::PackFolder(dir / "one", dir / "one.dat", &error)) << error;
  ASSERT_TRUE(skinpack::PackFolder(dir / "two", dir / "two.dat", &error)) << error;
  // Packing the same folder again rules out anything that changes from one run to the next.
  ASSERT_TRUE(skinpack::PackFolder(dir / "one", dir / "again.dat", &error)) << error;
  const std::string one = ReadFile(dir / "one.dat");
  // Without this, two empty results would compare equal.
  EXPECT_FALSE(one.empty());
  EXPECT_EQ(one, ReadFile(dir / "two.dat"));
  EXPECT_EQ(one, ReadFile(dir / "again.dat"));
}

TEST(SkinPack, RepackingReplacesTheArchive) {
  TempDir dir;
  MakeSkin(dir / "skin/", false);
  std::string error;
  ASSERT_TRUE(skinpack::PackFolder(dir / "skin", dir / "bt.dat", &error)) << error;
  // After this change, the repacked archive must drop the entry and carry the new content.
  platform::RemoveFile(dir / "skin/empty.txt");
  WriteFile(dir / "skin/launcherSkin.xml", "<Window size=\"20,20\"/>");
  ASSERT_TRUE(skinpack::PackFolder(dir / "skin", dir / "bt.dat", &error)) << error;
  std::vector<Entry> entries = Entries(dir / "bt.dat");
  // Six visible files minus empty.txt leaves 5. In byte order these are Images/b.png,
  // images/a.png, images/deeper/c.bmp, launcherSkin.xml and the UTF-8 name, so launcherSkin.xml is
  // at index 3.
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[3].name, "launcherSkin.xml");
  EXPECT_EQ(entries[3].bytes, "<Window size=\"20,20\"/>");
  // The packer's working file must not outlive a successful run.
  EXPECT_FALSE(platform::PathExists(dir / "bt.dat.partial"));
}

// A failed run leaves an earlier archive as it was and no half-written file behind.
TEST(SkinPack, RefusesWhatCannotBeASkinAndKeepsTheOldArchive) {
  struct Case {
    const char* what;
    const char* folder;  // below the test folder
    const char* archive;
  };
  const Case cases[] = {
      {"missing folder", "nothing", "bt.dat"},
      {"only hidden files", "hidden", "bt.dat"},
      {"archive inside the folder", "skin", "skin/images/bt.dat"},
      {"archive in a missing folder", "skin", "no/such/dir/bt.dat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    MakeSkin(dir / "skin/", false);
    // A folder whose only file is hidden, so packing it would give no entries.
    WriteFile(dir / "hidden/.only", "x");
    WriteFile(dir / "bt.dat", "old archive");
    // Both archive paths the cases aim at start with known content, so any write to them shows.
    WriteFile(dir / "skin/images/bt.dat", "old archive");
    std::string error;
    EXPECT_FALSE(skinpack::PackFolder(dir / c.folder, dir / c.archive, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(ReadFile(dir / "bt.dat"), "old archive");
    EXPECT_EQ(ReadFile(dir / "skin/images/bt.dat"), "old archive");
    // Checks the .partial name next to the archive that case asked for.
    EXPECT_FALSE(platform::PathExists(dir / (std::string(c.archive) + ".partial")));
  }
}

TEST(SkinPack, CommandLineReportsUsageAndFailure) {
  TempDir dir;
  MakeSkin(dir / "skin/", false);
  const std::string tool = TARN_OUT_DIR "/tarn-skinpack";
  auto run = [&](const std::string& args) {
    // The tool's stderr is discarded. A run killed by a signal counts as -1, so it matches no
    // expected code.
    const int status = std::system((tool + " " + args + " 2>/dev/null").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  // With no arguments or one argument it exits 2. A missing skin folder exits 1 and creates no
  // archive. A good run exits 0.
  EXPECT_EQ(run(""), 2);
  EXPECT_EQ(run("'" + dir / "skin" + "'"), 2);
  EXPECT_EQ(run("'" + dir / "none" + "' '" + dir / "bt.dat" + "'"), 1);
  EXPECT_FALSE(platform::PathExists(dir / "bt.dat"));
  EXPECT_EQ(run("'" + dir / "skin" + "' '" + dir / "bt.dat" + "'"), 0);
  // The same six visible files as MakeSkin creates.
  EXPECT_EQ(Entries(dir / "bt.dat").size(), 6u);
}

// The archive the build packs is the default skin folder as it is now.
TEST(SkinPack, BuildArchiveIsTheCurrentDefaultSkin) {
  TempDir dir;
  std::string error;
  ASSERT_TRUE(skinpack::PackFolder(TARN_SOURCE_DIR "/skin/default", dir / "bt.dat", &error)) << error;
  // Compared with == so that a mismatch prints only this message, not the bytes of both archives.
  EXPECT_TRUE(ReadFile(dir / "bt.dat") == ReadFile(TARN_OUT_DIR "/bt.dat"))
      << "bt.dat is stale: build the skin target";
}

}  // namespace
