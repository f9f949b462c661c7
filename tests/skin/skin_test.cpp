// The default skin as the build packs it into bt.dat, and the checks themselves on skins broken the way
// an operator's edit breaks them. Set TARN_SKIN_ARCHIVE to run the same checks on another bt.dat.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "kit/kit.h"
#include "skin_check.h"

namespace {

using skincheck::Archive;
using skincheck::Problems;

// The variable wins only when it is set and non-empty; unset or "" falls back to the archive in
// the build output folder.
std::string ArchivePath() {
  const char* other = std::getenv("TARN_SKIN_ARCHIVE");
  return other && *other ? other : TARN_OUT_DIR "/bt.dat";
}

// Formats problems for a failure message, one per line and indented two spaces; an empty list
// gives "".
std::string Lines(const Problems& problems) {
  std::string text;
  for (const std::string& p : problems) text += "  " + p + "\n";
  return text;
}

// The archive is read and checked once per test suite, not once per test. The tests only read it
// through archive() and problems().
class DefaultSkin : public ::testing::Test {
 protected:
  // If the read fails, archive_ stays null and error_ keeps the reason. SetUp then fails every
  // test with that reason. CheckAll runs only on an archive that was read.
  static void SetUpTestSuite() {
    std::string error;
    std::optional<Archive> read = skincheck::ReadArchive(ArchivePath(), &error);
    archive_ = read ? std::make_unique<Archive>(std::move(*read)) : nullptr;
    error_ = error;
    // problems_ holds the combined result for the unbroken skin. BrokenSkin uses it as its
    // precondition, while the DefaultSkin tests below run each check on its own so that a failure
    // names the rule.
    if (archive_) problems_ = skincheck::CheckAll(*archive_);
  }
  // The reset lets a later suite that uses this fixture start from a fresh read.
  static void TearDownTestSuite() { archive_.reset(); }

  // A fatal assertion here skips the test body, so archive() is never dereferenced while archive_
  // is null.
  void SetUp() override { ASSERT_TRUE(archive_) << error_; }
  // Valid only after SetUp has passed.
  static const Archive& archive() { return *archive_; }
  // Everything CheckAll finds in the unbroken skin.
  static const Problems& problems() { return problems_; }

 private:
  // These are static, so they are shared by DefaultSkin and BrokenSkin. BrokenSkin inherits
  // SetUpTestSuite, so its suite reads the archive again into the same members.
  static std::unique_ptr<Archive> archive_;
  static std::string error_;
  static Problems problems_;
};

std::unique_ptr<Archive> DefaultSkin::archive_;
std::string DefaultSkin::error_;
Problems DefaultSkin::problems_;

TEST_F(DefaultSkin, HoldsEveryFileOfEveryVariant) {
  // CheckFiles is one of the rules CheckAll combines; called alone, its problems are all that this
  // test reports.
  Problems p = skincheck::CheckFiles(archive());
  EXPECT_TRUE(p.empty()) << Lines(p);
}

TEST_F(DefaultSkin, LayoutsNameEveryControlTheirWindowsLookUp) {
  Problems p = skincheck::CheckLayouts(archive());
  EXPECT_TRUE(p.empty()) << Lines(p);
}

TEST_F(DefaultSkin, EveryImageALayoutNamesIsPacked) {
  Problems p = skincheck::CheckImages(archive());
  EXPECT_TRUE(p.empty()) << Lines(p);
}

TEST_F(DefaultSkin, ImagesHaveTheSizeTheyAreDrawnAt) {
  Problems p = skincheck::CheckImageSizes(archive());
  EXPECT_TRUE(p.empty()) << Lines(p);
}

TEST_F(DefaultSkin, OverlaidWindowsFitTheMainWindowOfEachVariant) {
  Problems p = skincheck::CheckPlacement(archive());
  EXPECT_TRUE(p.empty()) << Lines(p);
}

TEST_F(DefaultSkin, RegistrationBitmapsHaveTheirSizes) {
  Problems p = skincheck::CheckRegisterImages(archive());
  EXPECT_TRUE(p.empty()) << Lines(p);
}

// The kit reads its layouts with its own parser: every layout must build there too, and the windows
// must find their controls through it.
TEST_F(DefaultSkin, TheKitBuildsEveryLayoutAndFindsItsControls) {
  // Points the kit at the same bt.dat the checks read. The reset at the end points it away again.
  kit::SetResourceZip(ArchivePath());
  // RequiredControls pairs each layout file with the control names its window looks up.
  // SCOPED_TRACE tags every failure with the file.
  for (const auto& [file, names] : skincheck::RequiredControls()) {
    SCOPED_TRACE(file);
    // A new manager per file, so FindControl sees only the controls of this layout and not those
    // left from an earlier one.
    kit::PaintManager manager;
    kit::LayoutBuilder builder;
    std::unique_ptr<kit::Control> root = builder.Create(file, manager);
    ASSERT_TRUE(root) << builder.GetError();
    // The manager takes the tree by move; FindControl works only once it is attached.
    ASSERT_TRUE(manager.AttachLayout(std::move(root)));
    for (const std::string& name : names) EXPECT_NE(manager.FindControl(name), nullptr) << name;
  }
  kit::SetResourceZip("");
}

// ---- The checks on broken skins ------------------------------------------------------------------

struct Breakage {
  // Readable label; it also becomes the generated test name.
  const char* what;
  // Changes a copy of the archive in place.
  std::function<void(Archive&)> edit;
  const char* expected;  // part of one problem line
};

// Replaces text in one entry; the edit must apply, or the case would pass for the wrong reason.
void Edit(Archive& archive, const std::string& file, const std::string& from, const std::string& to) {
  auto it = archive.find(file);
  ASSERT_NE(it, archive.end()) << file;
  const size_t at = it->second.find(from);
  ASSERT_NE(at, std::string::npos) << file << " has no \"" << from << "\"";
  // Only the first occurrence of from is replaced.
  it->second.replace(at, from.size(), to);
}

// The pointers are string literals from kBreakages, captured by value. The edit runs later, inside
// the test.
std::function<void(Archive&)> Replace(const char* file, const char* from, const char* to) {
  return [=](Archive& a) { Edit(a, file, from, to); };
}

std::function<void(Archive&)> Remove(const char* file) {
  // erase returns how many entries it removed, so an unknown name gives 0 and fails.
  return [=](Archive& a) { ASSERT_EQ(a.erase(file), 1u) << file; };
}

// Deriving from DefaultSkin gives each case the archive read once for the suite, with the same
// SetUp check.
class BrokenSkin : public DefaultSkin, public ::testing::WithParamInterface<Breakage> {};

TEST_P(BrokenSkin, IsReported) {
  // If the default skin already had problems, a matching line could come from them rather than
  // from the edit.
  ASSERT_TRUE(problems().empty()) << "the default skin must pass before it is broken:\n" << Lines(problems());
  // The copy keeps the shared archive unbroken for the cases that follow.
  Archive copy = archive();
  // A failed ASSERT inside Edit only returns from the lambda. This turns it into a stop here,
  // instead of a check of an unedited copy.
  ASSERT_NO_FATAL_FAILURE(GetParam().edit(copy));
  Problems p = skincheck::CheckAll(copy);
  bool found = false;
  // The expected text only has to appear inside some line. Other problems the edit causes are
  // allowed.
  for (const std::string& line : p) found = found || line.find(GetParam().expected) != std::string::npos;
  EXPECT_TRUE(found) << "expected a problem with \"" << GetParam().expected << "\", got:\n" << Lines(p);
}

// Each expected text follows from its edit. For example, renaming ServerBtn to ServerButton in
// server_720.xml leaves the window's lookup of ServerBtn unmatched, giving "server_720.xml: no
// control named ServerBtn". Moving ServerBtn from x 460 to 470 gives "starts at x 470, the popup
// at 460".
const Breakage kBreakages[] = {
    {"a variant's file left out", Remove("server_600.xml"), "server_600.xml: missing"},
    {"a registration bitmap left out", Remove("registerclose-hot.bmp"), "registerclose-hot.bmp: missing"},
    {"a control renamed", Replace("server_720.xml", "name=\"ServerBtn\"", "name=\"ServerButton\""),
     "server_720.xml: no control named ServerBtn"},
    {"a button of the main window lost",
     Replace("launcherSkin_600.xml", "name=\"EnterGameBtn\"", "name=\"\""),
     "launcherSkin_600.xml: no control named EnterGameBtn"},
    {"the web panel's browser made a picture",
     Replace("news2_720.xml", "<Browser name=\"IE\"", "<Image name=\"IE\""), "news2_720.xml: IE is <Image>"},
    {"the server button made a plain button",
     Replace("server.xml", "<Option name=\"ServerBtn\"", "<Button name=\"ServerBtn\""),
     "ServerBtn is <Button>"},
    {"a web panel without an offline page", Replace("top_720.xml", " offlinepage=\"offline.html\"", ""),
     "top_720.xml: IE names no offlinepage"},
    {"the offline page left out", Remove("offline.html"),
     "news.xml: offlinepage \"offline.html\" is not in the archive"},
    {"an unclosed element", Replace("top.xml", "</Window>", ""), "top.xml: not well-formed"},
    {"another root element", Replace("backGround.xml", "<Window ", "<Dialog "), "not <Window>"},
    {"a window without size", Replace("news_720.xml", "size=\"300,252\"", "size=\"300\""), "no usable size"},
    {"a progress bar without range", Replace("server_600.xml", "max=\"100\"", "max=\"0\""),
     "ProgressCtrl needs a max above 0"},
    {"rows of another height", Replace("serverList.xml", "itemheight=\"27\"", "itemheight=\"30\""),
     "rows must be 27 pixels high"},
    {"area tabs in two groups",
     Replace("server_720.xml", "name=\"WServer\" pos=\"198,48,88,30\" group=\"area\"",
             "name=\"WServer\" pos=\"198,48,88,30\" group=\"west\""),
     "must share one non-empty group"},
    {"a resolution that does not exclude the others",
     Replace("setting.xml", "name=\"pel1280_768\" pos=\"240,116,120,22\" group=\"resolution\"",
             "name=\"pel1280_768\" pos=\"240,116,120,22\" group=\"\""),
     "must share one non-empty group"},
    {"the same name twice", Replace("setting.xml", "name=\"CancelBtn\"", "name=\"OkBtn\""),
     "two controls are named OkBtn"},
    {"an image that was never packed",
     Replace("launcherSkin.xml", "images/close_h.png", "images/close_hover.png"),
     "hotimage \"images/close_hover.png\" is not in the archive"},
    {"an image of the wrong size",
     Replace("server_600.xml", "images/progress_bg_600.png", "images/progress_bg.png"),
     "is 410x12, drawn at 320x10"},
    {"a control outside its window", Replace("news_600.xml", "pos=\"7,7,231,198\"", "pos=\"7,7,300,198\""),
     "lies outside the window"},
    {"the status line under the marker",
     Replace("server_600.xml", "name=\"UpdateStatusTxt\" pos=\"10,24,",
             "name=\"UpdateStatusTxt\" pos=\"10,20,"),
     "server_600.xml: UpdateStatusTxt lies where ProgressImg passes"},
    {"the status line in small print",
     Replace("server_720.xml", "name=\"UpdateStatusTxt\" pos=\"14,24,612,17\" text=\"\" font=\"13\"",
             "name=\"UpdateStatusTxt\" pos=\"14,24,612,17\" text=\"\" font=\"11\""),
     "server_720.xml: UpdateStatusTxt is smaller than the body size"},
    {"ServerBtn moved away from the popup",
     Replace("server.xml", "name=\"ServerBtn\" pos=\"460,48", "name=\"ServerBtn\" pos=\"470,48"),
     "ServerBtn starts at x 470, the popup at 460"},
    {"ServerBtn under the popup's edge",
     Replace("server_720.xml", "name=\"ServerBtn\" pos=\"462,48", "name=\"ServerBtn\" pos=\"462,40"),
     "must sit just below the popup's lower edge at y 46"},
    {"a panel grown into its neighbour", Replace("news_600.xml", "size=\"245,212\"", "size=\"260,212\""),
     "news_600.xml and news2_600.xml overlap"},
    {"a strip taller than the window", Replace("server.xml", "size=\"640,88\"", "size=\"640,140\""),
     "sticks out of launcherSkin.xml"},
    {"a main window too big for its screen",
     Replace("launcherSkin_720.xml", "size=\"980,660\"", "size=\"980,740\""),
     "does not fit a 1280x720 screen"},
    {"a button under a web panel",
     Replace("launcherSkin.xml", "name=\"RegisterBtn\" pos=\"830,396", "name=\"RegisterBtn\" pos=\"700,396"),
     "RegisterBtn is covered by news2.xml"},
    {"no caption to drag by", Replace("launcherSkin_600.xml", "caption=\"0,0,0,140\"", "caption=\"0,0,0,0\""),
     "needs a caption rectangle"},
    {"a popup too wide for the Small window",
     Replace("serverList.xml", "size=\"160,139\"", "size=\"400,139\""), "sticks out of launcherSkin_600.xml"},
    {"settings larger than the Small backdrop",
     Replace("setting.xml", "size=\"400,310\"", "size=\"520,310\""), "larger than its backdrop 510x310"},
    {"a message box whose buttons lie beside its text",
     Replace("msgbox.xml", "name=\"OkBtn\" pos=\"125,136", "name=\"OkBtn\" pos=\"125,100"),
     "OkBtn must lie below MessageTxt"},
    {"a language choice that does not exclude the other",
     Replace("setting.xml", "name=\"LangEnOption\" pos=\"240,146,120,22\" group=\"language\"",
             "name=\"LangEnOption\" pos=\"240,146,120,22\" group=\"\""),
     "must share one non-empty group"},
    {"a bitmap of the wrong size",
     [](Archive& a) {
       // Width 33 instead of 32, in the little-endian header field at offset 18.
       a.at("registerclose-normal.bmp")[18] = 33;
     },
     "registerclose-normal.bmp: 33x32, must be 32x32"},
};

// The name generator turns each case's what into the test name.
INSTANTIATE_TEST_SUITE_P(Edits, BrokenSkin, ::testing::ValuesIn(kBreakages),
                         [](const ::testing::TestParamInfo<Breakage>& info) {
                           std::string name;
                           // Each character that is not a letter or digit becomes '_', so "a
                           // variant's file left out" becomes "a_variant_s_file_left_out". The
                           // cast keeps bytes above 127 out of the negative range isalnum does not
                           // accept.
                           for (const char* c = info.param.what; *c; ++c)
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           return name;
                         });

}  // namespace
