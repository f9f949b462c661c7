/*
 * Checks the main window's own behaviour after Start: the run log and child windows it prepares,
 * how moving it carries the five child windows and their stacking, which points count as caption,
 * and how close, minimise and restore commands act, including the colour-depth switch on restore.
 * Each test begins from the fixture's empty instance folder, so anything a test needs on disk is
 * written before Start.
 */
#include "launcher_fixture.h"

using kit::headless::ZOrder;

TEST_F(LauncherTest, StartingWritesTheRunLogAndPreparesTheChildren) {
  Start();
  // The run log is already open when Start returns, because Start pumps the first paint.
  ASSERT_NE(frame->runLog, nullptr);
  const std::string log = RunLog();
  EXPECT_NE(log.find("launcher started!"), std::string::npos);
  EXPECT_NE(log.find("launcher Init!"), std::string::npos);
  EXPECT_NE(log.find("finish  launcher OnPrepare! "), std::string::npos);
  // First start without a kept list: nothing shown, and the size check's own error line.
  EXPECT_TRUE(frame->serverListFile.empty());
  EXPECT_NE(log.find("pathList.xml"), std::string::npos);
  EXPECT_TRUE(frame->newsWnd && frame->news2Wnd && frame->topWnd && frame->updateWnd && frame->serverListWnd);
  EXPECT_FALSE(Popup().IsVisible());
  EXPECT_TRUE(frame->engine.updateGo);
}

TEST_F(LauncherTest, AKeptListOfThreeBytesIsNotShown) {
  // A three-byte kept list fails the size check just as a missing one does, so nothing is loaded.
  Write("ServerList.xml", "<a>");
  Start();
  EXPECT_TRUE(frame->serverListFile.empty());
}

TEST_F(LauncherTest, MovingTheMainWindowMovesTheFiveChildrenNewsAndTopOnTop) {
  Start();
  const kit::Point before = frame->GetWindowRect().TopLeft();
  ASSERT_TRUE(kit::headless::DragCaption(*frame, 40, 25));
  const kit::Point after = frame->GetWindowRect().TopLeft();
  ASSERT_EQ(after.x - before.x, 40);
  ASSERT_EQ(after.y - before.y, 25);
  const launcher::ChildOffsets& o = frame->offsets;
  // True when the child's top-left equals the frame's new top-left plus its stored offset. For
  // example, after a 40,25 drag that starts at (x,y), a child with offset (10,5) must sit at
  // (x+50, y+30).
  auto at = [&](kit::Window* w, const launcher::ChildOffset& off) {
    return w->GetWindowRect().TopLeft() == kit::Point{after.x + off.x, after.y + off.y};
  };
  EXPECT_TRUE(at(frame->newsWnd, o.newsOffset));
  EXPECT_TRUE(at(frame->news2Wnd, o.news2Offset));
  EXPECT_TRUE(at(frame->topWnd, o.topOffset));
  EXPECT_TRUE(at(frame->updateWnd, o.updateOffset));
  EXPECT_TRUE(at(frame->serverListWnd, o.serverPopupOffset));
  // The news and top panels were raised; the others kept their places below them.
  const auto z = ZOrder();
  // Index in ZOrder. The raised panels are expected to have the smaller rank, so a smaller rank
  // means higher in the stack.
  auto rank = [&z](kit::Window* w) { return std::find(z.begin(), z.end(), w) - z.begin(); };
  EXPECT_LT(rank(frame->topWnd), rank(frame->news2Wnd));
  EXPECT_LT(rank(frame->newsWnd), rank(frame->updateWnd));
  EXPECT_LT(rank(frame->topWnd), rank(frame));
}

TEST_F(LauncherTest, DoubleClickOnTheCaptionDoesNotMaximise) {
  Start();
  ASSERT_TRUE(kit::headless::DoubleClickCaption(*frame));
  EXPECT_FALSE(frame->IsZoomed());
}

TEST_F(LauncherTest, CaptionTestExcludesButtonsOptionsAndTexts) {
  Start();
  auto point = kit::headless::FindCaptionPoint(*frame);
  ASSERT_TRUE(point.has_value());
  EXPECT_EQ(frame->SendMessage(kit::WM_NCHITTEST, 0, kit::LParamFromPoint(*point)), kit::HTCAPTION);
  // Every button, option or text inside the caption area answers as client area.
  const kit::Rect caption = frame->Paint().GetCaptionRect();
  int inCaption = 0;
  frame->Paint().GetRoot()->ForEach([&](kit::Control& c) {
    const std::string cls = c.GetClass();
    if (!c.IsShown() || (cls != "ButtonUI" && cls != "OptionUI" && cls != "TextUI")) return;
    const kit::Point centre = c.GetPos().Center();
    // The caption band is half-open: a centre exactly on caption.bottom counts as outside it.
    if (centre.y < caption.top || centre.y >= caption.bottom) return;
    if (frame->Paint().FindControl(centre) != &c) return;  // covered by a child control
    ++inCaption;
    EXPECT_EQ(frame->SendMessage(kit::WM_NCHITTEST, 0, kit::LParamFromPoint(frame->ClientToScreen(centre))),
              kit::HTCLIENT)
        << c.GetName();
  });
  // Guards against the loop passing vacuously when no control lies inside the caption band.
  EXPECT_GT(inCaption, 0);
}

TEST_F(LauncherTest, CloseCommandsQuitWithoutDestroying) {
  Start();
  frame->SendMessage(kit::WM_SYSCOMMAND, kit::SC_CLOSE, 0);
  EXPECT_TRUE(kit::QuitPending());
  // SC_CLOSE posts a quit but leaves the window created; TearDown's Stop still releases it.
  EXPECT_TRUE(frame->IsCreated());
}

TEST_F(LauncherTest, AltF4InTheUpdateWindowQuitsTheLauncher) {
  Start();
  kit::headless::PressAltF4(Update());
  EXPECT_TRUE(kit::QuitPending());
}

TEST_F(LauncherTest, CloseButtonQuits) {
  Start();
  ASSERT_TRUE(kit::headless::ClickControl(*frame, "CloseBtn"));
  EXPECT_TRUE(kit::QuitPending());
}

TEST_F(LauncherTest, RegisterButtonWithoutTheModuleDoesNothing) {
  Start();
  ASSERT_TRUE(kit::headless::ClickControl(*frame, "RegisterBtn"));
  EXPECT_TRUE(kit::headless::MessageBoxes().empty());
  EXPECT_FALSE(kit::QuitPending());
}

TEST_F(LauncherTest, RestoringSwitchesALowColourDesktopTo32BitsAndGivesUpOnRefusals) {
  kit::headless::SetDisplayMode({1280, 1024, 16});
  Start();
  const int afterStart = kit::headless::DisplayChangeRequests();
  ASSERT_FALSE(kit::headless::DisplayChanges().empty());  // the first frame paint already asked
  EXPECT_EQ(kit::headless::DisplayChanges().back().bitsPerPixel, 32);

  kit::headless::SetDisplayMode({1280, 1024, 16});
  // Every change is now refused, so restoring must give up after a bounded number of tries. 1000
  // refusals is more than any count that stays within the limit of 50 checked below.
  kit::headless::RefuseDisplayChanges(1000);
  kit::headless::SystemCommand(*frame, kit::SC_MINIMIZE);
  kit::headless::SystemCommand(*frame, kit::SC_RESTORE);
  const int asked = kit::headless::DisplayChangeRequests() - afterStart;
  EXPECT_GT(asked, 0);
  EXPECT_LE(asked, 50);  // bounded: the UI thread never hangs on a mode the display refuses
}
