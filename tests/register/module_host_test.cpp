// Register.so loaded by the launcher's own RegisterBtn, as in the real program: this test program
// exports the launcher and its kit (ENABLE_EXPORTS), so the module runs on the same headless kit.
#include "kit/headless/headless.h"
#include "launcher/windows/strip_notice.h"
#include "windows/launcher_fixture.h"

namespace {

kit::Window* RegisterWindow() {
  for (kit::Window* w : kit::headless::ZOrder())
    if (w->GetWindowClassName() == "TUIRegisterWin") return w;
  return nullptr;
}

}  // namespace

class RegisterModuleTest : public LauncherTest {
 protected:
  void SetUp() override {
    LauncherTest::SetUp();
    ASSERT_TRUE(platform::CopyFile(TARN_OUT_DIR "/Register.so", dir / "Register.so"));
    Write("web.ini", "[Web]\r\nRegisterUrl=http://127.0.0.1:9/reg.php\r\n");
    // The page: a form with a name; submitting it makes the result field say so.
    kit::headless::SetScriptHandler(
        [this](kit::BrowserHost&, const std::string& script) -> std::optional<std::string> {
          if (script.find("location.href") != std::string::npos) return "http://127.0.0.1:9/reg.php";
          if (script.find("'username'") != std::string::npos) return "1" + name;
          if (script.find("'registsubmit'") != std::string::npos) {
            submitted = true;
            return "1";
          }
          if (script.find("'returnok'") != std::string::npos) return submitted ? "1true" : "1";
          return std::nullopt;
        });
  }
  void TearDown() override {
    kit::headless::SetScriptHandler(nullptr);
    LauncherTest::TearDown();
  }

  // Presses RegisterBtn; inside the window, act runs; the press returns once the window has closed.
  void Press(std::function<void(kit::Window&)> act) {
    submitted = false;
    kit::headless::RunWhenIdle([this, act] {
      kit::Window* window = RegisterWindow();
      ASSERT_NE(window, nullptr) << "RegisterBtn opened no window";
      EXPECT_EQ(window->GetTitle(), "UIRegisterWin");
      EXPECT_TRUE(window->IsVisible());
      EXPECT_TRUE(frame->IsWindowEnabled()) << "the launcher's windows stay usable";
      act(*window);
    });
    ASSERT_TRUE(kit::headless::ClickControl(*frame, "RegisterBtn"));
    EXPECT_EQ(RegisterWindow(), nullptr);
    EXPECT_FALSE(kit::headless::Stalled());
  }

  std::string name;
  bool submitted = false;
};

TEST_F(RegisterModuleTest, EachPressOpensAFreshWindowAndTheFirstNameStays) {
  Start();
  const std::size_t before = kit::headless::Navigations().size();
  name = "alice";
  Press([](kit::Window& window) {
    EXPECT_TRUE(kit::headless::ClickControl(window, "submitbtn"));
    kit::headless::AdvanceTime(200);
  });
  EXPECT_EQ(Profile("tarn.ini", "Setup", "AccountId"), "alice");

  name = "bob";
  Press([](kit::Window& window) {
    EXPECT_TRUE(kit::headless::ClickControl(window, "submitbtn"));
    kit::headless::AdvanceTime(200);
  });
  EXPECT_EQ(Profile("tarn.ini", "Setup", "AccountId"), "alice");

  Press([](kit::Window& window) { EXPECT_TRUE(kit::headless::ClickControl(window, "closebtn")); });

  auto navigations = kit::headless::Navigations();
  ASSERT_EQ(navigations.size(), before + 3) << "every press loads the page afresh";
  for (std::size_t i = before; i < navigations.size(); ++i)
    EXPECT_EQ(navigations[i].url, "http://127.0.0.1:9/reg.php");
  EXPECT_NE(navigations[before].window, navigations[before + 1].window);
  EXPECT_FALSE(kit::QuitPending());
}

// A registration that succeeds is confirmed in the update strip once the window has closed, also when
// another name is stored already; for a while, then the strip shows the update's status line again, as
// the update has left it meanwhile. A window closed without success confirms nothing.
TEST_F(RegisterModuleTest, ASuccessIsConfirmedInTheStripOnceTheWindowHasClosed) {
  Start();
  kit::Control* notice = Update().noticeTxt;
  kit::Control* status = Update().statusTxt;
  ASSERT_NE(notice, nullptr);
  ASSERT_NE(status, nullptr);
  for (const char* account : {"alice", "bob"}) {
    SCOPED_TRACE(account);
    name = account;
    Press([&](kit::Window& window) {
      EXPECT_TRUE(kit::headless::ClickControl(window, "submitbtn"));
      EXPECT_FALSE(notice->IsVisible()) << "confirmed while the window is open";
      kit::headless::AdvanceTime(200);
    });
    EXPECT_TRUE(notice->IsShown());
    EXPECT_FALSE(status->IsShown());
    EXPECT_EQ(notice->GetText(), "账号 " + name + " 注册成功");

    Update().ShowActivity(launcher::UpdateView::Activity::kUpToDate);
    const std::string written = status->GetText();
    EXPECT_FALSE(written.empty());
    kit::headless::AdvanceTime(launcher::kStripNoticeMs - 1);
    EXPECT_TRUE(notice->IsShown());
    kit::headless::AdvanceTime(1);
    EXPECT_FALSE(notice->IsShown());
    EXPECT_TRUE(status->IsShown());
    EXPECT_EQ(status->GetText(), written);
  }

  Press([](kit::Window& window) { EXPECT_TRUE(kit::headless::ClickControl(window, "closebtn")); });
  EXPECT_FALSE(notice->IsShown());
  EXPECT_TRUE(status->IsShown());
}
