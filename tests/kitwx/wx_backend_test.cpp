// The wx backend on a real X display: windows appear where the kit puts them and look as the skin says,
// the mouse and keyboard of a real user (xdotool) reach the kit, message boxes wait for an answer, and
// workers reach the UI thread. Screenshots are kept under the build folder.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "harness.h"
#include "kit/backend.h"
#include "kit/wx/kit_frame.h"
#include "kit/wx/native_window.h"
#include "platform/platform.h"
#include "support/temp_dir.h"
#include "test_skin.h"
#include "x_display.h"

namespace kitwx_test {
namespace {

using testing_support::TempDir;

constexpr int kX = 100;
constexpr int kY = 100;

kit::Point Screen(const kit::Window& window, kit::Point client) {
  return window.ClientToScreen(client);
}

// A loopback port that was free a moment ago.
int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = -1;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  ::close(fd);
  return port;
}

std::string MoveTo(kit::Point p) {
  return "mousemove --sync " + std::to_string(p.x) + " " + std::to_string(p.y);
}

class WxBackendTest : public testing::Test {
 protected:
  void SetUp() override {
    const XDisplay& display = TestDisplay();
    if (!display.available) GTEST_SKIP() << display.whyNot;
    // The C locale on purpose: the kit's texts are UTF-8 whatever the locale says. GTK reads it when
    // the first test starts the toolkit.
    ::setenv("LC_ALL", "C", 1);
    kit::UseWx();
    WriteTestSkin(skin_.path(), WithBrowser());
    kit::SetResourcePath(skin_.path());
  }

  void TearDown() override {
    // A failing test leaves a picture of how the screen looked.
    if (HasFailure() && TestDisplay().available) {
      Screenshot(std::string("failed-") + testing::UnitTest::GetInstance()->current_test_info()->name() +
                 ".png");
    }
  }

  virtual bool WithBrowser() const { return false; }
  bool PrivateScreen() const { return TestDisplay().privateServer; }

  // Opens the test window and waits until X shows it and the kit has painted it once.
  std::string OpenShown(TestWindow& window, const std::string& title) {
    EXPECT_TRUE(window.Open(kX, kY, title));
    std::optional<std::string> id = FindXWindow(title);
    EXPECT_TRUE(id.has_value()) << title << " never appeared";
    EXPECT_TRUE(PumpUntil([&] { return window.Heard("windowinit "); }));
    return id.value_or("");
  }

  TempDir skin_;
};

TEST_F(WxBackendTest, WindowAppearsWhereTheKitPutItAndLooksAsTheSkinSays) {
  TestWindow window;
  std::string id = OpenShown(window, "KitWindowLooks");
  ASSERT_FALSE(id.empty());
  std::optional<kit::Rect> geometry = XGeometry(id);
  ASSERT_TRUE(geometry);
  EXPECT_EQ(*geometry, (kit::Rect{kX, kY, kX + kWidth, kY + kHeight}));
  EXPECT_EQ(window.GetWindowRect(), *geometry);

  // The picture is taken once the server shows the skin's last painted control.
  if (PrivateScreen()) {
    EXPECT_TRUE(PumpUntilPixel(Screen(window, {kStartButton.left + 4, kStartButton.top + 4}), kButtonNormal));
  }
  wxImage shot = Screenshot("window.png");
  ASSERT_TRUE(shot.IsOk()) << "import failed";
  if (!PrivateScreen()) return;  // another desktop's windows may cover ours

  EXPECT_EQ(PixelAt(shot, Screen(window, {200, 30})), kBackground);
  EXPECT_EQ(PixelAt(shot, Screen(window, {kStartButton.left + 4, kStartButton.top + 4})), kButtonNormal);
  // The round corner cuts the window: the screen's black shows at the very corner, the skin just inside.
  EXPECT_EQ(PixelAt(shot, Screen(window, {0, 0})), 0x000000u);
  EXPECT_EQ(PixelAt(shot, Screen(window, {kWidth - 1, kHeight - 1})), 0x000000u);
  EXPECT_EQ(PixelAt(shot, Screen(window, {kCorner, 2})), kBackground);
  // The bar is filled up to its value with the fore image, the rest shows the back image.
  const int filled = kProgressBar.left + kProgressBar.Width() * kProgressValue / 100;
  EXPECT_EQ(PixelAt(shot, Screen(window, {filled - 3, kProgressBar.top + 8})), kBarFore);
  EXPECT_EQ(PixelAt(shot, Screen(window, {filled + 3, kProgressBar.top + 8})), kBarBack);
  // The Chinese title was drawn: white glyph pixels on the background.
  kit::Rect title{Screen(window, kTitleText.TopLeft()).x, Screen(window, kTitleText.TopLeft()).y,
                  Screen(window, {kTitleText.right, kTitleText.bottom}).x,
                  Screen(window, {kTitleText.right, kTitleText.bottom}).y};
  EXPECT_GT(PixelsUnlike(shot, title, kBackground), 100);
}

TEST_F(WxBackendTest, RealMouseHoversAndClicksAButton) {
  TestWindow window;
  ASSERT_FALSE(OpenShown(window, "KitWindowClick").empty());
  kit::Control* start = window.Find("StartBtn");
  ASSERT_NE(start, nullptr);
  kit::Point centre = Screen(window, kStartButton.Center());

  ASSERT_TRUE(Xdo(MoveTo(centre)));
  ASSERT_TRUE(PumpUntil([&] { return start->IsHot(); }));
  const kit::Point face = Screen(window, {kStartButton.left + 4, kStartButton.top + 4});
  if (PrivateScreen()) {
    EXPECT_TRUE(PumpUntilPixel(face, kButtonHot));
  }
  Screenshot("button-hot.png");

  ASSERT_TRUE(Xdo("mousedown 1"));
  ASSERT_TRUE(PumpUntil([&] { return start->IsPushed(); }));
  if (PrivateScreen()) {
    EXPECT_TRUE(PumpUntilPixel(face, kButtonPushed));
  }
  Screenshot("button-pushed.png");
  ASSERT_TRUE(Xdo("mouseup 1"));
  EXPECT_TRUE(PumpUntil([&] { return window.Heard("click StartBtn"); }));
  EXPECT_FALSE(start->IsPushed());

  // Leaving the window takes the hot state away.
  ASSERT_TRUE(Xdo(MoveTo({kX + kWidth + 50, kY + kHeight + 50})));
  EXPECT_TRUE(PumpUntil([&] { return !start->IsHot(); }));
}

TEST_F(WxBackendTest, DraggingTheCaptionMovesTheWindow) {
  TestWindow window;
  std::string id = OpenShown(window, "KitWindowDrag");
  ASSERT_FALSE(id.empty());
  kit::Point grab = Screen(window, kCaptionPoint);
  ASSERT_TRUE(Xdo(MoveTo(grab)));
  ASSERT_TRUE(Xdo("mousedown 1"));
  auto* native = dynamic_cast<kit::wxb::WxNativeWindow*>(window.GetNative());
  ASSERT_NE(native, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return native->GetFrame()->IsDragging(); }));
  // A real drag arrives as several moves; the window follows each before the next is made.
  for (int step = 1; step <= 4; ++step) {
    ASSERT_TRUE(Xdo(MoveTo({grab.x + 15 * step, grab.y + 10 * step})));
    const kit::Point followed{kX + 15 * step, kY + 10 * step};
    EXPECT_TRUE(PumpUntil([&] { return window.GetWindowRect().TopLeft() == followed; })) << "step " << step;
  }
  ASSERT_TRUE(Xdo("mouseup 1"));
  const kit::Rect moved{kX + 60, kY + 40, kX + 60 + kWidth, kY + 40 + kHeight};
  EXPECT_TRUE(PumpUntil([&] { return window.GetWindowRect() == moved; }));
  std::vector<Seen> moves = window.Messages(kit::WM_MOVE);
  ASSERT_FALSE(moves.empty());
  EXPECT_EQ(kit::PointFromLParam(moves.back().lParam), moved.TopLeft());
  EXPECT_TRUE(PumpUntil([&] { return XGeometry(id) == moved; }));
  // A press on the caption is no click on anything.
  for (const std::string& n : window.Notifications()) EXPECT_EQ(n.rfind("click", 0), std::string::npos) << n;
}

// The launcher's popup is created, hidden at once, and placed anew each time before it is shown.
TEST_F(WxBackendTest, WindowMovedWhileHiddenAppearsAtItsNewPlace) {
  TestWindow window;
  std::string id = OpenShown(window, "KitWindowHiddenMove");
  ASSERT_FALSE(id.empty());
  window.ShowWindow(false);
  EXPECT_TRUE(PumpUntil([] { return !XWindowShown("KitWindowHiddenMove"); }));
  window.SetWindowPos(300, 250, kWidth - 100, kHeight - 50, kit::SWP_NOZORDER | kit::SWP_NOACTIVATE);
  window.ShowWindow(true, false);
  const kit::Rect placed{300, 250, 300 + kWidth - 100, 250 + kHeight - 50};
  EXPECT_TRUE(PumpUntil([&] { return XWindowShown("KitWindowHiddenMove") && XGeometry(id) == placed; }));
  EXPECT_EQ(window.GetWindowRect(), placed);
  // The move echoes of the show are all in: the window stays where it was put.
  EXPECT_TRUE(PumpUntilPixel({placed.left + kStartButton.left + 4, placed.top + kStartButton.top + 4},
                             kButtonNormal));
  EXPECT_EQ(window.GetWindowRect(), placed);
  EXPECT_EQ(XGeometry(id), placed);
}

TEST_F(WxBackendTest, AltF4AsksTheWindowToClose) {
  TestWindow window;
  std::string id = OpenShown(window, "KitWindowAltF4");
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(Xdo("windowfocus --sync " + id));
  ASSERT_TRUE(Xdo("key --clearmodifiers alt+F4"));
  EXPECT_TRUE(PumpUntil([&] { return window.Destroyed(); }));
  std::vector<Seen> commands = window.Messages(kit::WM_SYSCOMMAND);
  ASSERT_FALSE(commands.empty());
  EXPECT_EQ(commands.front().wParam, kit::SC_CLOSE);
  EXPECT_FALSE(XWindowShown("KitWindowAltF4"));
}

TEST_F(WxBackendTest, TimerTicksUntilKilledFromItsOwnTick) {
  TestWindow window;
  ASSERT_FALSE(OpenShown(window, "KitWindowTimer").empty());
  int ticks = 0;
  int witnessTicks = 0;
  window.onMessage = [&](kit::Msg msg, kit::WParam wParam) {
    if (msg == kit::WM_TIMER && wParam == 7 && ++ticks == 3) window.KillTimer(7);
    if (msg == kit::WM_TIMER && wParam == 8) ++witnessTicks;
  };
  ASSERT_TRUE(window.SetTimer(7, 20));
  EXPECT_TRUE(PumpUntil([&] { return ticks == 3; }));
  // A second timer of the same interval ticking on shows that timers still run: the killed one would
  // have ticked meanwhile.
  ASSERT_TRUE(window.SetTimer(8, 20));
  EXPECT_TRUE(PumpUntil([&] { return witnessTicks >= 5; }));
  window.KillTimer(8);
  EXPECT_EQ(ticks, 3);
}

// Without a window manager in the test screen its requests are made here as wx would report them.
TEST_F(WxBackendTest, WindowManagerRequestsBecomeSystemCommands) {
  TestWindow window;
  ASSERT_FALSE(OpenShown(window, "KitWindowManager").empty());
  auto* native = dynamic_cast<kit::wxb::WxNativeWindow*>(window.GetNative());
  ASSERT_NE(native, nullptr);
  kit::wxb::KitFrame* frame = native->GetFrame();
  auto commands = [&] {
    std::vector<kit::WParam> seen;
    for (const Seen& s : window.Messages(kit::WM_SYSCOMMAND)) seen.push_back(s.wParam);
    return seen;
  };

  wxIconizeEvent minimise(frame->GetId(), true);
  minimise.SetEventObject(frame);
  frame->HandleWindowEvent(minimise);
  EXPECT_TRUE(window.IsMinimized());
  wxIconizeEvent restore(frame->GetId(), false);
  restore.SetEventObject(frame);
  frame->HandleWindowEvent(restore);
  EXPECT_FALSE(window.IsMinimized());
  EXPECT_EQ(commands(), (std::vector<kit::WParam>{kit::SC_MINIMIZE, kit::SC_RESTORE}));

  wxCloseEvent close(wxEVT_CLOSE_WINDOW, frame->GetId());
  close.SetEventObject(frame);
  close.SetCanVeto(true);
  frame->HandleWindowEvent(close);
  EXPECT_TRUE(close.GetVeto());  // the kit window decides, not wx
  EXPECT_EQ(commands().back(), kit::SC_CLOSE);
  EXPECT_TRUE(window.Destroyed());
}

TEST_F(WxBackendTest, OwnedWindowsHideWhileTheirOwnerIsMinimised) {
  // Without a window manager nothing keeps a window iconified: the toolkit reports it restored again at
  // once, and whether the owned window is seen hidden in between depends on timing.
  if (!WindowManagerRunning()) GTEST_SKIP() << "minimising needs a window manager";
  // What passes through the window manager, a process of its own, waits longer than the kit's deadline.
  constexpr auto kWindowManagerDeadline = 4 * kDeadline;
  TestWindow owner;
  ASSERT_FALSE(OpenShown(owner, "KitWindowOwner").empty());
  TestWindow owned;
  ASSERT_TRUE(owned.Open(kX + 40, kY + 60, "KitWindowOwned", &owner));
  ASSERT_TRUE(FindXWindow("KitWindowOwned").has_value());

  owner.SendMessage(kit::WM_SYSCOMMAND, kit::SC_MINIMIZE);
  EXPECT_TRUE(PumpUntil([] { return !XWindowShown("KitWindowOwned"); }));
  owner.SendMessage(kit::WM_SYSCOMMAND, kit::SC_RESTORE);
  // A window manager on a busy machine takes its time to map both again; the click below must find the
  // owner on the screen, or it lands on the desktop and activates nothing.
  EXPECT_TRUE(PumpUntil([] { return XWindowShown("KitWindowOwner") && XWindowShown("KitWindowOwned"); },
                        kWindowManagerDeadline));
  // Still owned: it lies above its owner where they overlap, also once a click activated the owner.
  ASSERT_TRUE(Xdo(MoveTo(Screen(owner, {20, 200}))));
  ASSERT_TRUE(Xdo("click 1"));
  EXPECT_TRUE(PumpUntil([&] { return owner.IsActive(); }, kWindowManagerDeadline));
  if (PrivateScreen()) {
    EXPECT_TRUE(PumpUntilPixel(Screen(owned, {kStartButton.left + 4, kStartButton.top + 4}), kButtonNormal));
  }
  Screenshot("owned-window.png");
}

// Answers the next message box with the caption by pressing Return in it, from another thread, once it
// is on the screen; a picture of it is kept. The dialog may be mapped before it listens to keys, so
// Return is pressed again (a bounded number of times) until the test has its answer. (The box's window
// may stay mapped after the answer while the UI thread waits for this thread, so the answer is what
// counts, not the window.)
std::thread AnswerWithReturn(const std::string& caption, const std::string& shotName,
                             const std::atomic<bool>& over, std::atomic<bool>& answered) {
  return std::thread([caption, shotName, &over, &answered] {
    std::optional<std::string> box = FindXWindow(caption, false);
    if (!box) {
      // Still end the modal loop, through the keyboard focus the dialog took, so the test ends.
      Xdo("key --clearmodifiers Return");
      return;
    }
    Screenshot(shotName);
    for (int attempt = 0; attempt < 20 && !over; ++attempt) {
      Xdo("windowfocus --sync " + *box);
      answered = Xdo("key --clearmodifiers Return") || answered;
      WaitUntil([&over] { return over.load(); }, 500ms);
    }
  });
}

TEST_F(WxBackendTest, MessageBoxOnTheUiThreadWaitsForTheAnswer) {
  TestWindow window;
  ASSERT_FALSE(OpenShown(window, "KitWindowBox").empty());
  std::atomic<bool> over{false};
  std::atomic<bool> answered{false};
  std::thread player = AnswerWithReturn("提示", "message-box.png", over, answered);
  platform::MessageBoxRequest request;
  request.owner = &window;
  request.caption = "提示";
  request.text = "游戏正在连接服务器，请稍候！";
  int answer = platform::ShowMessageBox(request);
  over = true;
  player.join();
  EXPECT_TRUE(answered);
  EXPECT_EQ(answer, platform::kAnswerOk);
}

TEST_F(WxBackendTest, MessageBoxFromAWorkerIsShownByTheUiThread) {
  TestWindow window;
  ASSERT_FALSE(OpenShown(window, "KitWindowWorkerBox").empty());
  std::atomic<bool> over{false};
  std::atomic<bool> answered{false};
  std::thread player = AnswerWithReturn("错误", "message-box-yes-no.png", over, answered);
  std::atomic<int> answer{-1};
  std::thread worker([&] {
    platform::MessageBoxRequest request;
    request.owner = &window;
    request.caption = "错误";
    request.text = "更新失败，是否重试？";
    request.buttons = platform::MessageButtons::YesNo;
    answer = platform::ShowMessageBox(request);
  });
  EXPECT_TRUE(PumpUntil([&] { return answer != -1; }));
  over = true;
  player.join();
  worker.join();
  EXPECT_TRUE(answered);
  EXPECT_EQ(answer, platform::kAnswerYes);
}

// The box is the skin's own window: centred on its owner, in the skin's colours with its text drawn, and
// while it waits the owner goes on painting what a worker changes. The player answers with the mouse.
TEST_F(WxBackendTest, MessageBoxIsTheSkinsWindowOverAnOwnerThatKeepsPainting) {
  TestWindow window;
  ASSERT_FALSE(OpenShown(window, "KitWindowUnderBox").empty());
  // A filled part of the bar that the box does not cover.
  const kit::Point filled = Screen(window, {kProgressBar.left + 20, kProgressBar.top + 8});
  if (PrivateScreen()) {
    ASSERT_TRUE(PumpUntilPixel(filled, kBarFore));
  }
  std::atomic<bool> over{false};
  std::optional<kit::Rect> boxRect;
  bool drawn = false;
  bool repainted = false;
  unsigned button = 0;
  int ink = 0;
  std::thread player([&] {
    std::optional<std::string> box = FindXWindow("KitBoxCaption", false);
    if (!box || !(boxRect = XGeometry(*box))) {
      kit::PostQuitMessage(0);  // the box goes with the loop, so that the test ends
      return;
    }
    const kit::Rect r = *boxRect;
    if (PrivateScreen()) {
      drawn = WaitUntil([&] { return ScreenPixel({r.left + 4, r.bottom - 4}) == kBoxBack; });
      wxImage shot = Screenshot("message-box-skinned.png");
      button = PixelAt(shot, {r.left + kBoxOk.left + 3, r.top + kBoxOk.top + 3});
      ink = PixelsUnlike(shot, kBoxText.Offset(r.left, r.top), kBoxBack);
      kit::Post([&window] {
        if (auto* bar = dynamic_cast<kit::Progress*>(window.Find("ProgressCtrl"))) bar->SetValue(0);
      });
      repainted = WaitUntil([&] { return ScreenPixel(filled) == kBarBack; });
    }
    const kit::Point ok = kBoxOk.Offset(r.left, r.top).Center();
    for (int attempt = 0; attempt < 20 && !over; ++attempt) {
      Xdo(MoveTo(ok));
      Xdo("click 1");
      WaitUntil([&] { return over.load(); }, 500ms);
    }
  });
  platform::MessageBoxRequest request;
  request.owner = &window;
  request.caption = "KitBoxCaption";
  request.text = "存档已保存 Saved";
  const int answer = platform::ShowMessageBox(request);
  over = true;
  player.join();
  EXPECT_EQ(answer, platform::kAnswerOk);
  ASSERT_TRUE(boxRect);
  EXPECT_EQ(boxRect->Width(), kBoxWidth);
  EXPECT_EQ(boxRect->Height(), kBoxHeight);
  EXPECT_LE(std::abs(boxRect->Center().x - window.GetWindowRect().Center().x), 1);
  EXPECT_LE(std::abs(boxRect->Center().y - window.GetWindowRect().Center().y), 1);
  if (PrivateScreen()) {
    EXPECT_TRUE(drawn);
    EXPECT_EQ(button, kBoxButton);
    EXPECT_GT(ink, 50);
    EXPECT_TRUE(repainted);
  }
}

TEST_F(WxBackendTest, PostFromAWorkerRunsOnTheUiThreadAndEndsABlockedLoop) {
  const std::thread::id ui = std::this_thread::get_id();
  const int uiThread = CurrentThreadId();
  std::atomic<bool> onUi{false};
  std::atomic<bool> blocked{false};
  std::thread worker([&] {
    // Posted only once the loop sleeps in the backend's wait for events: then nothing but the post's
    // wake-up can end the loop.
    blocked = WaitUntil([uiThread] { return ThreadSleepsInEventWait(uiThread); });
    kit::Post([&] {
      onUi = std::this_thread::get_id() == ui;
      kit::PostQuitMessage(7);
    });
  });
  std::atomic<bool> ended{false};
  std::thread guard([&ended] {
    // Beyond the worker's own wait: a post that never wakes the loop ends it here, with -1.
    WaitUntil([&ended] { return ended.load(); }, 2 * kDeadline);
    if (!ended) kit::PostQuitMessage(-1);
  });
  EXPECT_EQ(kit::MessageLoop(), 7);
  ended = true;
  guard.join();
  worker.join();
  EXPECT_TRUE(blocked) << "the loop never blocked in the backend, so its wake-up went untested";
  EXPECT_TRUE(onUi);
}

TEST_F(WxBackendTest, ClosingWhileAWorkerKeepsPostingIsSafe) {
  auto window = std::make_unique<TestWindow>();
  ASSERT_FALSE(OpenShown(*window, "KitWindowTeardown").empty());
  window->onMessage = [](kit::Msg msg, kit::WParam) {
    if (msg == kit::WM_DESTROY) kit::PostQuitMessage(0);
  };
  std::atomic<int> ran{0};
  std::atomic<bool> refused{false};
  std::thread worker([&] {
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    while (std::chrono::steady_clock::now() < deadline) {
      if (!kit::Post([&ran] { ++ran; })) {
        refused = true;
        return;
      }
      std::this_thread::sleep_for(1ms);
    }
  });
  // Close once some posts have run; the loop ends with the window.
  PumpUntil([&] { return ran > 5; });
  window->Close();
  EXPECT_EQ(kit::MessageLoop(), 0);
  window.reset();
  worker.join();
  EXPECT_TRUE(refused);
  EXPECT_GT(ran, 0);
}

TEST_F(WxBackendTest, DisplayIsTheScreen) {
  if (!PrivateScreen()) GTEST_SKIP() << "the screen's size is known only for our own Xvfb";
  platform::DisplayMode mode = platform::CurrentDisplayMode();
  EXPECT_EQ(mode.width, 1280);
  EXPECT_EQ(mode.height, 800);
  EXPECT_EQ(mode.bitsPerPixel, 32);
  EXPECT_EQ(kit::GetWorkArea(), (kit::Rect{0, 0, 1280, 800}));
  // Asking for the mode it already has succeeds; Xvfb cannot switch to another one.
  EXPECT_TRUE(platform::ChangeDisplayMode(mode));
  EXPECT_FALSE(platform::ChangeDisplayMode({800, 600, 32}));
  EXPECT_EQ(platform::CurrentDisplayMode().width, 1280);
}

class WxBrowserTest : public WxBackendTest {
 protected:
  bool WithBrowser() const override { return true; }
};

TEST_F(WxBrowserTest, BrowserHostShowsThePageAndRunsScripts) {
  httplib::Server server;
  server.Get("/page", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(
        "<html><head><title>kit-page</title></head>"
        "<body style='margin:0;background:#00ff00'>页面</body></html>",
        "text/html; charset=utf-8");
  });
  int port = server.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  std::thread serving([&] { server.listen_after_bind(); });

  TestWindow window;
  ASSERT_FALSE(OpenShown(window, "KitWindowBrowser").empty());
  auto* host = dynamic_cast<kit::BrowserHost*>(window.Find("IE"));
  ASSERT_NE(host, nullptr);
  ASSERT_TRUE(host->Navigate("http://127.0.0.1:" + std::to_string(port) + "/page"));
  EXPECT_TRUE(PumpUntil(
      [&] { return host->RunScript("document.title") == std::optional<std::string>("kit-page"); }, 20s));
  const kit::Point inside = Screen(window, host->GetPos().Center());
  if (PrivateScreen()) {
    EXPECT_TRUE(PumpUntilPixel(inside, 0x00FF00u));
  }
  Screenshot("browser.png");

  // Hiding the host hides the page; the skin shows through again.
  host->SetVisible(false);
  if (PrivateScreen()) {
    EXPECT_TRUE(PumpUntilPixel(inside, kBackground));
  }
  Screenshot("browser-hidden.png");

  server.stop();
  serving.join();
}

namespace {

// The nice values of this process's child processes (the browser's).
std::vector<int> ChildNiceValues() {
  std::vector<int> values;
  for (int child : platform::ChildProcesses())
    values.push_back(::getpriority(PRIO_PROCESS, static_cast<id_t>(child)));
  return values;
}

}  // namespace

// A host in the background (news beside an update) has its browser's processes at background priority;
// one in the foreground leaves them at the launcher's own.
TEST_F(WxBrowserTest, ABackgroundHostsBrowserYieldsAndAForegroundOnesDoesNot) {
  httplib::Server server;
  server.Get("/page", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("<html><head><title>kit-page</title></head><body>news</body></html>",
                         "text/html; charset=utf-8");
  });
  int port = server.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  std::thread serving([&] { server.listen_after_bind(); });
  const std::string page = "http://127.0.0.1:" + std::to_string(port) + "/page";
  const int own = ::getpriority(PRIO_PROCESS, 0);

  TestWindow front;
  ASSERT_FALSE(OpenShown(front, "KitWindowBrowser").empty());
  auto* frontHost = dynamic_cast<kit::BrowserHost*>(front.Find("IE"));
  ASSERT_NE(frontHost, nullptr);
  ASSERT_TRUE(frontHost->Navigate(page));
  EXPECT_TRUE(PumpUntil([&] { return frontHost->PagePainted(); }, 20s));
  const std::vector<int> before = ChildNiceValues();
  EXPECT_FALSE(before.empty());
  for (int nice : before) EXPECT_EQ(nice, own);

  TestWindow back;
  ASSERT_FALSE(OpenShown(back, "KitWindowBrowser").empty());
  auto* backHost = dynamic_cast<kit::BrowserHost*>(back.Find("IE"));
  ASSERT_NE(backHost, nullptr);
  backHost->SetBackground(true);
  ASSERT_TRUE(backHost->Navigate(page));
  EXPECT_TRUE(PumpUntil([&] { return backHost->PagePainted(); }, 20s));
  // Its page process is a child now, with every one before it.
  const std::vector<int> after = ChildNiceValues();
  EXPECT_GT(after.size(), before.size());
  for (int nice : after) EXPECT_EQ(nice, std::max(own, 10));

  server.stop();
  serving.join();
}

// A page that cannot be loaded gives way to the skin's offline page: refused first, then an HTTP error
// status; the page's retry link and the retry timer load the address again until it answers.
TEST_F(WxBrowserTest, AnAddressThatFailsShowsTheOfflinePageUntilItAnswers) {
  std::atomic<int> status{503};
  httplib::Server server;
  server.Get("/page", [&status](const httplib::Request&, httplib::Response& response) {
    response.status = status;
    response.set_content(
        "<html><head><title>kit-page</title></head>"
        "<body style='margin:0;background:#00ff00'>page</body></html>",
        "text/html; charset=utf-8");
  });
  // A port that nobody listens on yet: connections are refused.
  const int port = FreePort();
  ASSERT_GT(port, 0);
  const std::string offline =
      testing_support::ReadFile(std::string(TARN_SOURCE_DIR) + "/skin/default/offline.html");
  ASSERT_FALSE(offline.empty());
  testing_support::WriteFile(skin_ / "offline.html", offline);

  TestWindow window;
  ASSERT_FALSE(OpenShown(window, "KitWindowOffline").empty());
  auto* host = dynamic_cast<kit::BrowserHost*>(window.Find("IE"));
  ASSERT_NE(host, nullptr);
  // The size of a news panel.
  host->SetPos({16, 44, 296, 278});
  host->SetOfflinePage("offline.html");
  auto title = [host] { return host->RunScript("document.title").value_or(""); };
  ASSERT_TRUE(host->Navigate("http://127.0.0.1:" + std::to_string(port) + "/page"));
  ASSERT_TRUE(PumpUntil([&] { return host->IsOffline() && title() == "offline"; }, 20s))
      << host->GetFailure();

  const kit::Point corner = Screen(window, {host->GetPos().left + 3, host->GetPos().top + 3});
  const kit::Point topLeft = Screen(window, {host->GetPos().left, host->GetPos().top});
  const kit::Rect onScreen{topLeft.x, topLeft.y, topLeft.x + host->GetPos().Width(),
                           topLeft.y + host->GetPos().Height()};
  if (PrivateScreen()) {
    // The web process paints a moment after the page has loaded: the screen itself is waited for.
    auto dark = [](unsigned rgb) { return ((rgb >> 16) & 0xFF) < 0x40 && (rgb & 0xFF) < 0x50; };
    // A screenshot now and then, so that the loop runs in between and the page gets painted.
    wxImage shown;
    auto lastShot = std::chrono::steady_clock::now();
    EXPECT_TRUE(PumpUntil([&] {
      if (std::chrono::steady_clock::now() - lastShot < 300ms) return false;
      shown = Screenshot("offline-page.png");
      lastShot = std::chrono::steady_clock::now();
      return shown.IsOk() && dark(PixelAt(shown, corner));
    })) << "the panel's corner never took the skin's dark ground";
    const int area = onScreen.Width() * onScreen.Height();
    EXPECT_GT(PixelsUnlike(shown, onScreen, 0xFFFFFF), area * 95 / 100);  // not the browser's white
  }

  // The server answers now, but with an error status: the retry link loads it, and it counts as failed.
  ASSERT_TRUE(server.bind_to_port("127.0.0.1", port));
  std::thread serving([&] { server.listen_after_bind(); });
  host->SetRetryInterval(1000);
  const std::optional<std::string> link = host->RunScript(
      "(function(){var r=document.querySelector('a').getBoundingClientRect();"
      "return Math.round(r.left+r.width/2)+','+Math.round(r.top+r.height/2);})()");
  ASSERT_TRUE(link.has_value());
  const int comma = static_cast<int>(link->find(','));
  const kit::Point inPage{std::atoi(link->c_str()), std::atoi(link->c_str() + comma + 1)};
  const kit::Point target{topLeft.x + inPage.x, topLeft.y + inPage.y};
  ASSERT_TRUE(Xdo(MoveTo(target) + " click 1"));
  EXPECT_TRUE(PumpUntil([&] { return host->GetFailure() == "HTTP status 503" && title() == "offline"; }, 20s))
      << host->GetFailure() << " / " << title();

  // Back for good: the retry timer brings the page.
  status = 200;
  EXPECT_TRUE(PumpUntil([&] { return !host->IsOffline() && title() == "kit-page"; }, 20s)) << title();

  server.stop();
  serving.join();
}

}  // namespace
}  // namespace kitwx_test
