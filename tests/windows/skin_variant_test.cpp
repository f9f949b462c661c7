/*
 * Checks how the display mode picks a skin variant, and how each variant's windows and web panels
 * follow that choice. A table test pins the variant and the main skin file for screen sizes on
 * both sides of each edge. The parameterized VariantWindows tests start the launcher under three
 * display modes. They compare window sizes, panel addresses and offline retries with what the
 * chosen variant gives. A last test checks that the offline page follows a player's choice of
 * English.
 */
#include "launcher/windows/skin_variant.h"

#include "launcher_fixture.h"

using launcher::SkinVariant;

// The cases sit on the edges: 1024x768 reaches Full but 1023x768 does not; 801x720 and 1280x720
// reach Medium, while 800x1024 and 1280x719 fall to Small.
TEST(SkinVariant, ChosenFromTheDisplayMode) {
  struct Case {
    int w, h;
    SkinVariant variant;
    const char* mainSkin;
  } cases[] = {
      {1024, 768, SkinVariant::Full, "launcherSkin.xml"},
      {1023, 768, SkinVariant::Medium, "launcherSkin_720.xml"},
      {801, 720, SkinVariant::Medium, "launcherSkin_720.xml"},
      {800, 1024, SkinVariant::Small, "launcherSkin_600.xml"},
      {1280, 719, SkinVariant::Small, "launcherSkin_600.xml"},
      {1280, 720, SkinVariant::Medium, "launcherSkin_720.xml"},
      {800, 600, SkinVariant::Small, "launcherSkin_600.xml"},
  };
  for (const Case& c : cases) {
    const SkinVariant v = launcher::ChooseSkinVariant({c.w, c.h, 32});
    EXPECT_EQ(v, c.variant) << c.w << "x" << c.h;
    // The expected names show SkinFileFor adding _720 for Medium and _600 for Small to the plain
    // name, and keeping the plain name for Full.
    EXPECT_EQ(launcher::SkinFileFor("launcherSkin.xml", v), c.mainSkin) << c.w << "x" << c.h;
  }
}

// Each variant's windows load their own skin files: the windows take the sizes those layouts give.
class VariantWindows : public LauncherTest, public ::testing::WithParamInterface<platform::DisplayMode> {};

TEST_P(VariantWindows, MainWindowAndPanelsLoadTheVariantsSkins) {
  // The display mode must be set before Start so the launcher picks its variant from it.
  kit::headless::SetDisplayMode(GetParam());
  Start();
  const SkinVariant v = launcher::ChooseSkinVariant(GetParam());
  EXPECT_EQ(frame->skinVariant, v);
  // A separate PaintManager loads the variant's layout only to read its initial size, which each
  // window's client area must equal.
  kit::PaintManager probe;
  kit::LayoutBuilder builder;
  auto check = [&](kit::Window* w, const std::string& plain) {
    ASSERT_NE(w, nullptr) << plain;
    const std::string file = launcher::SkinFileFor(plain, v);
    ASSERT_NE(builder.Create(file, probe), nullptr) << file;
    EXPECT_EQ(w->GetClientRect().Width(), probe.GetInitSize().cx) << file;
    EXPECT_EQ(w->GetClientRect().Height(), probe.GetInitSize().cy) << file;
  };
  check(frame, "launcherSkin.xml");
  check(frame->newsWnd, "news.xml");
  check(frame->news2Wnd, "news2.xml");
  check(frame->topWnd, "top.xml");
  check(frame->updateWnd, "server.xml");
}

// One mode per variant according to the table above: Full, Medium and Small, in that order.
INSTANTIATE_TEST_SUITE_P(Displays, VariantWindows,
                         ::testing::Values(platform::DisplayMode{1024, 768, 32},
                                           platform::DisplayMode{1280, 720, 32},
                                           platform::DisplayMode{800, 600, 32}));

TEST_P(VariantWindows, PanelsNavigateToTheirVariantsAddresses) {
  kit::headless::SetDisplayMode(GetParam());
  // Each panel has a plain and a 600 address; only the Small variant takes the 600 ones, and
  // Medium uses the plain ones like Full.
  Write("web.ini",
        "[Web]\nLeftUrl=http://127.0.0.1/l\nLeft600Url=http://127.0.0.1/l6\nRightUrl=http://127.0.0.1/r\n"
        "Right600Url=http://127.0.0.1/r6\nTopUrl=http://127.0.0.1/t\nTop600Url=http://127.0.0.1/t6\n");
  Start();
  const bool small = frame->skinVariant == SkinVariant::Small;
  std::vector<std::string> urls;
  for (const auto& n : kit::headless::Navigations()) urls.push_back(n.url);
  const std::string s = small ? "6" : "";
  // Navigations are expected in the order left, right, top, with the suffix 6 only for Small.
  EXPECT_EQ(urls, (std::vector<std::string>{"http://127.0.0.1/l" + s, "http://127.0.0.1/r" + s,
                                            "http://127.0.0.1/t" + s}));
}

// A panel whose page cannot be loaded shows the skin's offline page and loads its address again a
// minute later; pages that load stay as they are.
TEST_P(VariantWindows, PanelsShowTheOfflinePageAndRetryEveryMinute) {
  kit::headless::SetDisplayMode(GetParam());
  Write("web.ini", "[Web]\nLeftUrl=http://127.0.0.1:9/l\nLeft600Url=http://127.0.0.1:9/l6\n");
  Start();
  launcher::SkinnedWindow* panels[] = {frame->newsWnd, frame->news2Wnd, frame->topWnd};
  std::vector<kit::BrowserHost*> hosts;
  for (launcher::SkinnedWindow* panel : panels) {
    ASSERT_NE(panel, nullptr);
    hosts.push_back(panel->Find<kit::BrowserHost>("IE"));
    ASSERT_NE(hosts.back(), nullptr);
  }
  // hosts[0] is newsWnd's browser; its address is kept to check that the retry loads it again.
  kit::BrowserHost& left = *hosts[0];
  const std::string address = left.GetUrl();
  left.LoadFailed("Could not connect: Connection refused");
  // The other panels report success, so the retry that follows must come from the left panel
  // alone.
  for (std::size_t i = 1; i < hosts.size(); ++i) hosts[i]->LoadFinished();
  EXPECT_TRUE(left.IsOffline());
  // The failure navigates the IE control to an inline page that carries the offline message and a
  // kit:retry link.
  const auto shown = kit::headless::Navigations().back();
  EXPECT_EQ(shown.control, "IE");
  EXPECT_NE(shown.page.find("无法连接到服务器"), std::string::npos);
  EXPECT_NE(shown.page.find("href=\"kit:retry\""), std::string::npos);

  const std::size_t before = kit::headless::Navigations().size();
  // Nothing reloads 59999 ms after the failure; one more millisecond, 60000 in all, makes exactly
  // one navigation.
  kit::headless::AdvanceTime(59999);
  EXPECT_EQ(kit::headless::Navigations().size(), before);
  kit::headless::AdvanceTime(1);
  ASSERT_EQ(kit::headless::Navigations().size(), before + 1);  // only the panel that failed
  EXPECT_EQ(kit::headless::Navigations().back().url, address);
  // An empty page means the retry navigates by address instead of showing inline content.
  EXPECT_TRUE(kit::headless::Navigations().back().page.empty());
}

// The offline page is written in the system's Chinese; a player who chose English reads it in English.
TEST_F(LauncherTest, TheOfflinePageSpeaksThePlayersLanguage) {
  // Language=en in tarn.ini replaces the Chinese the offline page is written in otherwise.
  Write("tarn.ini", "[Setup]\nLanguage=en\n");
  Write("web.ini", "[Web]\nLeftUrl=http://127.0.0.1:9/l\n");
  Start();
  ASSERT_NE(frame->newsWnd, nullptr);
  kit::BrowserHost* left = frame->newsWnd->Find<kit::BrowserHost>("IE");
  ASSERT_NE(left, nullptr);
  left->LoadFailed("Could not connect: Connection refused");
  const std::string page = kit::headless::Navigations().back().page;
  EXPECT_NE(page.find("Cannot reach the server"), std::string::npos);
  EXPECT_NE(page.find(">Retry</a>"), std::string::npos);
  EXPECT_EQ(page.find("无法连接到服务器"), std::string::npos);
}
