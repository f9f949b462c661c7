// Every file of a package is installed, or the package fails: an entry the file system cannot take fails
// the installation, records no version and is named in run.log. Only links and names that would leave
// the folder are left out, and the rest of the package installs.
#include "engine_fixture.h"
#include "support/zip_builder.h"

using testing_support::ReadFile;
using testing_support::ZipBuilder;

namespace {

struct EntryCase {
  const char* what;
  std::string name;
  unsigned unixMode;    // 0: an MS-DOS entry
  const char* blocker;  // an entry written before it, or null
  bool installs;
};

void PrintTo(const EntryCase& c, std::ostream* os) {
  *os << c.what;
}

// A name whose every part is allowed but whose whole is beyond the longest path.
std::string DeepName() {
  std::string name;
  for (int i = 0; i < 21; ++i) name += std::string(200, static_cast<char>('a' + i)) + "/";
  return name + "f.txt";
}

class PackageEntryTest : public EngineTest, public ::testing::WithParamInterface<EntryCase> {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    EnableLog();
    patch.patchVersion = "2.0";
    ASSERT_TRUE(engine.CheckVersion());  // registers the callbacks
    ASSERT_TRUE(platform::CreateDirs(dir / "temp/P1"));
  }
};

TEST_P(PackageEntryTest, AnEntryThatCannotBeCreatedFailsThePackage) {
  const EntryCase& c = GetParam();
  const std::string package = dir / "temp/P1/c1.upd";
  {
    ZipBuilder zip(package);
    zip.File("new.txt", "new");
    if (c.blocker) zip.File(c.blocker, "a file");
    zip.File(c.name, "the entry", c.unixMode);
  }
  engine.updatePending = true;
  const wxString path = wxString::FromUTF8(package);
  patch.Notify(path.wc_str(), true);
  patch.reached = "2.0";
  patch.Notify(nullptr, false);

  const std::string recorded = platform::GetProfileString(dir / "version.ini", "Version", "Version", "");
  if (c.installs) {
    EXPECT_FALSE(engine.patches.installFailed());
    EXPECT_EQ(recorded, "2.0");
    EXPECT_EQ(ReadFile(dir / "new.txt"), "new");
  } else {
    EXPECT_TRUE(engine.patches.installFailed());
    EXPECT_EQ(recorded, "1.0");
    EXPECT_FALSE(platform::PathExists(dir / "new.txt"));
    EXPECT_EQ(CountLogLines(" entry " + c.name + " of " + package + " cannot be unpacked"), 1);
    const std::vector<std::string> events = view.Events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().rfind("error:更新包无法解压", 0), 0u) << events.back();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Entries, PackageEntryTest,
    ::testing::Values(EntryCase{"PartTooLong", "data/" + std::string(300, 'n') + ".txt", 0, nullptr, false},
                      EntryCase{"PathTooLong", DeepName(), 0, nullptr, false},
                      EntryCase{"FileWhereItsFolderMustBe", "x/y.txt", 0, "x", false},
                      EntryCase{"Link", "link.txt", 0120777, nullptr, true},
                      EntryCase{"LeavesTheFolder", "../outside.txt", 0, nullptr, true}),
    [](const ::testing::TestParamInfo<EntryCase>& info) { return std::string(info.param.what); });

}  // namespace
