/*
 * Runs the registration window on the headless toolkit, with FakePage standing in for the web form
 * shown in its browser control. SetUp selects the headless backend, a 1024x768 display and the
 * default skin, and writes web.ini with the two register addresses. It also sends every script the
 * browser runs to FakePage::Answer. Each test hands Run the steps to take inside the window; Run
 * queues them for the first idle moment, blocks until the window closes, then checks that it did.
 * Results are read back afterwards as the AccountId key of the profile file in the temp dir.
 */
#include <gtest/gtest.h>

#include <map>

#include "kit/headless/headless.h"
#include "register/register_page.h"
#include "register/ui_register.h"
#include "support/temp_dir.h"

using registration::UIRegisterWin;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// A registration page as the browser shows it: elements by name, and what clicking the submit element
// does to them.
struct FakePage {
  // A missing element answers "0" and a present one answers "1" plus its value, so an element with
  // an empty value ("1") is told apart from no element at all ("0").
  std::map<std::string, std::string> elements;  // name -> value
  // The value returnok takes on each counted submit; tests use "TRUE" or "True" to succeed and ""
  // to keep the window waiting.
  std::string returnOkAfterSubmit = "true";
  // Counts only the clicks that found a registsubmit element.
  int submits = 0;
  bool loaded = true;  // false: the browser has no document at all

  // offline: the browser shows the offline page, which has none of the form's elements.
  std::optional<std::string> Answer(const std::string& script, bool offline) {
    // With no document every script yields nullopt, while the offline page answers "0" as if each
    // element were absent.
    if (!loaded) return std::nullopt;
    if (offline) return "0";
    // For example, username "alice" reads as "1alice".
    auto value = [this](const std::string& name) -> std::string {
      auto it = elements.find(name);
      return it == elements.end() ? "0" : "1" + it->second;
    };
    if (script == registration::kReadUserNameScript) return value("username");
    if (script == registration::kReadReturnOkScript) return value("returnok");
    // A click changes returnok only when that element exists, so a page without returnok never
    // shows success.
    if (script == registration::kClickSubmitScript) {
      if (!elements.count("registsubmit")) return "0";
      ++submits;
      if (elements.count("returnok")) elements["returnok"] = returnOkAfterSubmit;
      return "1";
    }
    // Any script other than the three known ones gets no answer.
    return std::nullopt;
  }
};

class RegisterWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kit::UseHeadless();
    kit::headless::SetDisplayMode({1024, 768, 32});
    kit::headless::SetWorkArea(std::nullopt);
    kit::SetResourcePath(TARN_SOURCE_DIR "/skin/default");
    kit::SetResourceZip("");
    // The handler captures this, so edits to page made inside a test are seen by the next script;
    // it passes the host's offline state so the offline page hides the form.
    kit::headless::SetScriptHandler([this](kit::BrowserHost& host, const std::string& script) {
      return page.Answer(script, host.IsOffline());
    });
    // Variant 0 navigates to RegisterUrl and variant 1 to RegisterUrl1, as the navigation checks
    // below show.
    WriteFile(dir / "web.ini",
              "[Web]\r\nRegisterUrl=http://127.0.0.1:9/reg.php\r\nRegisterUrl1=http://127.0.0.1:9/q.php\r\n");
  }
  void TearDown() override {
    // The handler captures this fixture, so it is cleared before the fixture goes away.
    kit::headless::SetScriptHandler(nullptr);
    kit::SetResourcePath("");
  }

  // Runs the window; inside it, the player does what act says (the window is its argument).
  void Run(int variant, std::function<void(UIRegisterWin&)> act) {
    kit::headless::RunWhenIdle([act] {
      UIRegisterWin* window = UIRegisterWin::Current();
      ASSERT_NE(window, nullptr);
      act(*window);
    });
    UIRegisterWin::Run(variant, dir.path());
    EXPECT_FALSE(kit::headless::Stalled()) << "the window did not close";
    EXPECT_EQ(UIRegisterWin::Current(), nullptr);
  }
  static void Click(UIRegisterWin& window, const char* name) {
    EXPECT_TRUE(kit::headless::ClickControl(window, name)) << name;
  }
  // Gives "" when the file or key is missing; variant 1 writes quillet.ini instead of tarn.ini.
  std::string AccountId(const char* ini = "tarn.ini") {
    return platform::GetProfileString(dir / ini, "Setup", "AccountId", "");
  }

  TempDir dir;
  // returnok starts empty, so nothing counts as success until a submit sets it to
  // returnOkAfterSubmit.
  FakePage page{{{"username", "alice"}, {"registsubmit", ""}, {"returnok", ""}}};
};

// An empty Rect for a missing control makes a wrong name fail the comparison instead of crashing.
kit::Rect PosOf(UIRegisterWin& window, const char* name) {
  kit::Control* control = window.Paint().FindControl(name);
  return control ? control->GetPos() : kit::Rect{};
}

kit::BrowserHost& Browser(UIRegisterWin& window) {
  auto* host = window.Paint().FindControlAs<kit::BrowserHost>("wbReigister");
  EXPECT_NE(host, nullptr);
  return *host;
}

// The launcher's offline page, as the skin has it.
std::string OfflinePage() {
  return ReadFile(std::string(TARN_SOURCE_DIR "/skin/default/") + registration::kOfflinePage);
}

}  // namespace

TEST_F(RegisterWindowTest, OpensCentredOnThePageWithItsButtons) {
  Run(0, [](UIRegisterWin& window) {
    EXPECT_EQ(window.GetTitle(), "UIRegisterWin");
    // Centred on the 1024x768 display: (1024-554)/2 = 235 and (768-351)/2 = 208, the half pixel
    // dropped.
    EXPECT_EQ(window.GetWindowRect(), (kit::Rect{235, 208, 235 + 554, 208 + 351}));
    EXPECT_TRUE(window.IsVisible());
    EXPECT_EQ(PosOf(window, "closebtn"), (kit::Rect{514, 2, 546, 34}));
    EXPECT_EQ(PosOf(window, "submitbtn"), (kit::Rect{217, 308, 347, 341}));
    EXPECT_EQ(PosOf(window, "wbReigister"), (kit::Rect{10, 36, 545, 306}));
    auto navigations = kit::headless::Navigations();
    ASSERT_EQ(navigations.size(), 1u);
    EXPECT_EQ(navigations[0].url, "http://127.0.0.1:9/reg.php");
    EXPECT_EQ(navigations[0].window, window.GetId());
    // The whole surface drags the window; the buttons stay buttons.
    const kit::Rect r = window.GetWindowRect();
    // (100,320) is background left of submit (x 217-347, y 308-341) and drags; (530,18) lies in
    // closebtn (514-546, 2-34) and (280,320) in submit, so both stay client area.
    EXPECT_EQ(window.SendMessage(kit::WM_NCHITTEST, 0, kit::MakeLParam(r.left + 100, r.top + 320)),
              kit::HTCAPTION);
    EXPECT_EQ(window.SendMessage(kit::WM_NCHITTEST, 0, kit::MakeLParam(r.left + 530, r.top + 18)),
              kit::HTCLIENT);
    EXPECT_EQ(window.SendMessage(kit::WM_NCHITTEST, 0, kit::MakeLParam(r.left + 280, r.top + 320)),
              kit::HTCLIENT);
    EXPECT_EQ(window.Paint().GetRoot()->GetAttribute("seethrough"), "#000000");
    EXPECT_EQ(window.Paint().GetRoot()->GetBkImage(), "registerpage-BK.bmp");
    // Both buttons show the hand; the rest of the window the arrow.
    for (const char* button : {"closebtn", "submitbtn"}) {
      ASSERT_TRUE(kit::headless::HoverControl(window, button));
      EXPECT_EQ(window.Paint().GetCursor(), kit::Cursor::kHand) << button;
      // Hovering the browser between buttons brings back the arrow, so each button's hand is
      // checked starting from the arrow.
      ASSERT_TRUE(kit::headless::HoverControl(window, "wbReigister"));
      EXPECT_EQ(window.Paint().GetCursor(), kit::Cursor::kArrow) << button;
    }
    Click(window, "closebtn");
  });
}

TEST_F(RegisterWindowTest, SuccessStoresTheNameAndCloses) {
  // Mixed case still counts as success, like "True" in the next test.
  page.returnOkAfterSubmit = "TRUE";
  Run(0, [this](UIRegisterWin& window) {
    Click(window, "submitbtn");
    EXPECT_EQ(page.submits, 1);
    EXPECT_TRUE(window.Submitted());
    EXPECT_EQ(window.AccountName(), "alice");
    // The submit only reads the name; the timer tick that finds returnok true is what stores it
    // and closes the window.
    EXPECT_EQ(AccountId(), "") << "nothing before the page says so";
    kit::headless::AdvanceTime(UIRegisterWin::kTimerMs);
  });
  EXPECT_EQ(AccountId(), "alice");
}

TEST_F(RegisterWindowTest, TheTimerWaitsForThePageAndSubmittingAgainReadsTheNameAgain) {
  // returnok stays "" after each submit, so five timer periods pass with the window open.
  page.returnOkAfterSubmit = "";
  Run(0, [this](UIRegisterWin& window) {
    Click(window, "submitbtn");
    kit::headless::AdvanceTime(5 * UIRegisterWin::kTimerMs);
    EXPECT_TRUE(window.IsVisible()) << "no success yet";
    // A second submit reads the name afresh, so the stored name is "alice2", not the first
    // "alice".
    page.elements["username"] = "alice2";
    Click(window, "submitbtn");
    EXPECT_EQ(window.AccountName(), "alice2");
    page.elements["returnok"] = "True";
    kit::headless::AdvanceTime(UIRegisterWin::kTimerMs);
  });
  EXPECT_EQ(AccountId(), "alice2");
}

TEST_F(RegisterWindowTest, AStoredNameIsNeverReplaced) {
  // An AccountId already in tarn.ini is kept even though registration succeeds.
  WriteFile(dir / "tarn.ini", "[Setup]\r\nAccountId=bob\r\n");
  Run(0, [](UIRegisterWin& window) {
    Click(window, "submitbtn");
    kit::headless::AdvanceTime(UIRegisterWin::kTimerMs);
  });
  EXPECT_EQ(AccountId(), "bob");
}

TEST_F(RegisterWindowTest, AnEmptyNameClosesWithoutWriting) {
  // The element is present but empty ("1"); success still closes the window, yet no tarn.ini is
  // created.
  page.elements["username"] = "";
  Run(0, [](UIRegisterWin& window) {
    Click(window, "submitbtn");
    kit::headless::AdvanceTime(UIRegisterWin::kTimerMs);
  });
  EXPECT_FALSE(platform::PathExists(dir / "tarn.ini"));
}

// Closing after a submit but before any timer tick stores nothing.
TEST_F(RegisterWindowTest, TheCloseButtonWritesNothing) {
  Run(0, [](UIRegisterWin& window) {
    Click(window, "submitbtn");
    Click(window, "closebtn");
  });
  EXPECT_FALSE(platform::PathExists(dir / "tarn.ini"));
}

TEST_F(RegisterWindowTest, APageWithoutTheElementsMakesSubmitDoNothing) {
  // No elements, no username, no registsubmit: in each case Submitted stays false and the timer
  // never closes the window.
  const std::map<std::string, std::string> pages[] = {
      {},
      {{"registsubmit", ""}, {"returnok", ""}},
      {{"username", "alice"}, {"returnok", ""}},
  };
  for (const auto& elements : pages) {
    page.elements = elements;
    Run(0, [](UIRegisterWin& window) {
      Click(window, "submitbtn");
      EXPECT_FALSE(window.Submitted());
      kit::headless::AdvanceTime(3 * UIRegisterWin::kTimerMs);
      EXPECT_TRUE(window.IsVisible());
      Click(window, "closebtn");
    });
  }
  // Submitted, but the page has no result element: the window stays until it is closed.
  page.elements = {{"username", "alice"}, {"registsubmit", ""}};
  Run(0, [](UIRegisterWin& window) {
    Click(window, "submitbtn");
    EXPECT_TRUE(window.Submitted());
    kit::headless::AdvanceTime(3 * UIRegisterWin::kTimerMs);
    EXPECT_TRUE(window.IsVisible());
    Click(window, "closebtn");
  });
  // No page at all.
  page.loaded = false;
  Run(0, [](UIRegisterWin& window) {
    Click(window, "submitbtn");
    EXPECT_FALSE(window.Submitted());
    Click(window, "closebtn");
  });
  EXPECT_FALSE(platform::PathExists(dir / "tarn.ini"));
}

// Variant 1 uses its own positions, background and address, and writes to quillet.ini, never to
// tarn.ini.
TEST_F(RegisterWindowTest, TheSecondProductWritesItsOwnFileAtItsOwnPlaces) {
  Run(1, [](UIRegisterWin& window) {
    EXPECT_EQ(PosOf(window, "submitbtn"), (kit::Rect{210, 313, 340, 346}));
    EXPECT_EQ(PosOf(window, "wbReigister"), (kit::Rect{8, 40, 543, 310}));
    EXPECT_EQ(window.Paint().GetRoot()->GetBkImage(), "register-BK.bmp");
    EXPECT_EQ(kit::headless::Navigations().back().url, "http://127.0.0.1:9/q.php");
    Click(window, "submitbtn");
    kit::headless::AdvanceTime(UIRegisterWin::kTimerMs);
  });
  EXPECT_EQ(AccountId("quillet.ini"), "alice");
  EXPECT_FALSE(platform::PathExists(dir / "tarn.ini"));
}

// Variant 2 has no buttons and loads no page; its client area is the whole 554x351 window, so
// Alt+F4 is the only way out.
TEST_F(RegisterWindowTest, OtherVariantsShowTheBareWindow) {
  const std::size_t before = kit::headless::Navigations().size();
  Run(2, [](UIRegisterWin& window) {
    EXPECT_EQ(window.Paint().FindControl("closebtn"), nullptr);
    EXPECT_EQ(window.Paint().FindControl("submitbtn"), nullptr);
    EXPECT_EQ(PosOf(window, "wbReigister"), (kit::Rect{9, 38, 544, 303}));
    EXPECT_EQ(window.GetClientRect(), (kit::Rect{0, 0, 554, 351}));
    kit::headless::PressAltF4(window);
  });
  EXPECT_EQ(kit::headless::Navigations().size(), before) << "no page";
}

TEST_F(RegisterWindowTest, MissingImagesLeavePlainButtonsThatWork) {
  TempDir emptySkin;
  // An empty folder as the skin: buttons fall back to text, the background to none, and
  // registering still stores the name.
  kit::SetResourcePath(emptySkin.path());
  Run(0, [](UIRegisterWin& window) {
    auto* submit = window.Paint().FindControl("submitbtn");
    auto* close = window.Paint().FindControl("closebtn");
    ASSERT_NE(submit, nullptr);
    ASSERT_NE(close, nullptr);
    EXPECT_FALSE(submit->GetText().empty());
    EXPECT_FALSE(close->GetText().empty());
    EXPECT_EQ(submit->CurrentImage(), "");
    EXPECT_EQ(window.Paint().GetRoot()->GetBkImage(), "");
    Click(window, "submitbtn");
    kit::headless::AdvanceTime(UIRegisterWin::kTimerMs);
  });
  EXPECT_EQ(AccountId(), "alice");
}

TEST_F(RegisterWindowTest, APressWhileOpenKeepsTheOneWindow) {
  Run(0, [this](UIRegisterWin& window) {
    // While a window is open a second Run returns at once; counting class "TUIRegisterWin" in the
    // z-order checks that no second window appears.
    UIRegisterWin::Run(0, dir.path());  // returns at once
    int windows = 0;
    for (kit::Window* w : kit::headless::ZOrder()) windows += w->GetWindowClassName() == "TUIRegisterWin";
    EXPECT_EQ(windows, 1);
    Click(window, "closebtn");
  });
}

// Refused, no such host, an HTTP error: the browser reports the failure and the offline page shows at
// once; its retry link finds the page back, and registering works as ever.
TEST_F(RegisterWindowTest, APageThatFailsShowsTheOfflinePageUntilARetryFindsIt) {
  const std::string offline = OfflinePage();
  // An empty offline page would make the comparison with the navigated page prove nothing.
  ASSERT_FALSE(offline.empty());
  Run(0, [this, &offline](UIRegisterWin& window) {
    kit::BrowserHost& browser = Browser(window);
    EXPECT_EQ(browser.GetOfflinePage(), registration::kOfflinePage);
    browser.LoadFailed("Could not connect: Connection refused");
    EXPECT_TRUE(window.ShowsOfflinePage());
    EXPECT_EQ(kit::headless::Navigations().back().page, offline);
    // The handler sees the host offline and answers "0" for every element, so the click submits
    // nothing.
    Click(window, "submitbtn");
    EXPECT_FALSE(window.Submitted()) << "the offline page has no form";

    // Retry navigates to the register address again, and the finished load takes the offline page
    // down.
    browser.Retry();  // what its link does
    EXPECT_EQ(kit::headless::Navigations().back().url, "http://127.0.0.1:9/reg.php");
    browser.LoadFinished();
    EXPECT_FALSE(window.ShowsOfflinePage());
    Click(window, "submitbtn");
    EXPECT_TRUE(window.Submitted());
    kit::headless::AdvanceTime(UIRegisterWin::kTimerMs);
  });
  EXPECT_EQ(AccountId(), "alice");
}

TEST_F(RegisterWindowTest, APageThatNeverAnswersGivesWayAfterTheLoadTimeout) {
  Run(0, [](UIRegisterWin& window) {
    // The offline page appears at exactly kDefaultLoadTimeoutMs, not one millisecond before.
    kit::headless::AdvanceTime(kit::BrowserHost::kDefaultLoadTimeoutMs - 1);
    EXPECT_FALSE(window.ShowsOfflinePage());
    kit::headless::AdvanceTime(1);
    EXPECT_TRUE(window.ShowsOfflinePage());
    EXPECT_FALSE(kit::headless::Navigations().back().page.empty());
    Click(window, "closebtn");
  });
  EXPECT_FALSE(platform::PathExists(dir / "tarn.ini"));
}

TEST_F(RegisterWindowTest, APageThatArrivedStays) {
  Run(0, [](UIRegisterWin& window) {
    // A finished load ends the timeout: twice that time later the page stays and no second
    // navigation happens.
    Browser(window).LoadFinished();
    kit::headless::AdvanceTime(2 * kit::BrowserHost::kDefaultLoadTimeoutMs);
    EXPECT_FALSE(window.ShowsOfflinePage());
    EXPECT_EQ(kit::headless::Navigations().size(), 1u);
    Click(window, "closebtn");
  });
}

TEST_F(RegisterWindowTest, TheLauncherQuittingEndsTheWindowToo) {
  // The quit is posted before Run starts; Run still ends with the window gone and nothing written.
  kit::headless::RunWhenIdle([] { kit::PostQuitMessage(0); });
  UIRegisterWin::Run(0, dir.path());
  EXPECT_EQ(UIRegisterWin::Current(), nullptr);
  for (kit::Window* w : kit::headless::ZOrder()) EXPECT_NE(w->GetWindowClassName(), "TUIRegisterWin");
  EXPECT_FALSE(platform::PathExists(dir / "tarn.ini"));
}
