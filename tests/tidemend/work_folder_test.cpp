#include "tidemend/work_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/platform.h"
#include "support/temp_dir.h"

using testing_support::TempDir;
using testing_support::WriteFile;
using tidemend::WorkFolder;

namespace {

// Each case lays out "a" below the base, then asks for "a/b/c": what is found on the way decides.
TEST(WorkFolderTest, OnlyRealFoldersAreMadeAndNothingIsCreatedThroughALink) {
  TempDir outside;
  struct Case {
    const char* what;
    const char* folder;  // made real below the base first, when set
    const char* link;    // made a link to the outside folder, when set
    const char* file;    // made a file, when set
    WorkFolder result;
    const char* found;  // the link reported, relative to the base
  } cases[] = {
      {"nothing there yet", nullptr, nullptr, nullptr, WorkFolder::kReady, ""},
      {"real folders already", "a/b/c", nullptr, nullptr, WorkFolder::kReady, ""},
      {"the first component a link", nullptr, "a", nullptr, WorkFolder::kLink, "a"},
      {"a middle component a link", "a", "a/b", nullptr, WorkFolder::kLink, "a/b"},
      {"the folder itself a link", "a/b", "a/b/c", nullptr, WorkFolder::kLink, "a/b/c"},
      {"a file in the way", "a", nullptr, "a/b", WorkFolder::kUnusable, ""},
  };
  for (const Case& c : cases) {
    TempDir base;
    if (c.folder) {
      ASSERT_TRUE(platform::CreateDirs(base / c.folder)) << c.what;
    }
    if (c.link) {
      ASSERT_EQ(::symlink(outside.path().c_str(), (base / c.link).c_str()), 0) << c.what;
    }
    if (c.file) WriteFile(base / c.file, "a file");
    const std::string expected = c.found[0] ? base / c.found : std::string();
    EXPECT_EQ(tidemend::LinkBelow(base.path(), "a\\b/c"), expected) << c.what;
    std::string link;
    EXPECT_EQ(tidemend::PrepareWorkFolder(base.path(), "a/b\\c", &link), c.result) << c.what;
    EXPECT_EQ(link, expected) << c.what;
    if (c.result == WorkFolder::kReady) {
      EXPECT_TRUE(platform::DirExists(base / "a/b/c")) << c.what;
    }
    EXPECT_TRUE(platform::IsDirEmpty(outside.path())) << c.what;
  }
}

TEST(WorkFolderTest, ADanglingLinkIsALinkToo) {
  TempDir base;
  ASSERT_EQ(::symlink((base / "nowhere").c_str(), (base / "data").c_str()), 0);
  EXPECT_TRUE(tidemend::IsLink(base / "data"));
  EXPECT_FALSE(tidemend::IsLink(base / "nowhere"));
  EXPECT_EQ(tidemend::PrepareWorkFolder(base.path(), "data/partial"), WorkFolder::kLink);
  EXPECT_FALSE(platform::PathExists(base / "nowhere"));
}

}  // namespace
