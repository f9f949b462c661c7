// Windows on the virtual screen: creation, paint, the caption, system commands, z-order, activation
// and modal loops.
#include <gtest/gtest.h>

#include <algorithm>

#include "kit/headless/headless.h"
#include "kit/kit.h"
#include "test_window.h"

namespace {

using kit_test::TestWindow;
namespace headless = kit::headless;

// Switches the kit to its headless backend before each test, so every window lives on the virtual
// screen that the headless helpers query and drive.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override { kit::UseHeadless(); }
};

// Position of the first occurrence of msg in a recorded list, or -1 when it never arrived; tests
// compare two positions to check the order of arrival.
std::ptrdiff_t IndexOf(const std::vector<kit::Msg>& messages, kit::Msg msg) {
  auto it = std::find(messages.begin(), messages.end(), msg);
  return it == messages.end() ? -1 : it - messages.begin();
}

TEST_F(WindowTest, CreationSizesFromTheLayoutAndInitialisesAtTheFirstPaint) {
  TestWindow window;
  ASSERT_TRUE(window.Open(nullptr, 10, 20));
  EXPECT_EQ(window.messages.front(), kit::WM_CREATE);
  EXPECT_LT(IndexOf(window.messages, kit::WM_CREATE), IndexOf(window.messages, kit::WM_MOVE));
  // The default layout gives a 300 by 200 window, so opening at (10, 20) puts its far corner at
  // (310, 220), while the client rect starts at the origin and the layout root fills it.
  EXPECT_EQ(window.GetWindowRect(), (kit::Rect{10, 20, 310, 220}));
  EXPECT_EQ(window.GetClientRect(), (kit::Rect{0, 0, 300, 200}));
  EXPECT_EQ(window.pm.GetRoot()->GetPos(), window.GetClientRect());
  EXPECT_TRUE(window.IsVisible());
  EXPECT_TRUE(window.IsActive());
  EXPECT_EQ(window.GetStyle() & kit::WS_VISIBLE, kit::WS_VISIBLE);
  EXPECT_EQ(window.CountNotes("windowinit"), 0);  // not before the loop paints

  // Pumping delivers the first paint; the non-client paint comes before WM_PAINT and windowinit is
  // sent once.
  headless::PumpMessages();
  EXPECT_EQ(window.CountNotes("windowinit"), 1);
  EXPECT_EQ(window.Count(kit::WM_NCPAINT), 1);
  EXPECT_LT(IndexOf(window.messages, kit::WM_NCPAINT), IndexOf(window.messages, kit::WM_PAINT));

  // Hiding and showing again brings a second WM_PAINT but no second windowinit, which comes only
  // with the first paint of the window's life.
  window.ShowWindow(false);
  window.ShowWindow(true);
  headless::PumpMessages();
  EXPECT_EQ(window.CountNotes("windowinit"), 1);
  EXPECT_EQ(window.Count(kit::WM_PAINT), 2);
}

TEST_F(WindowTest, AHiddenWindowIsNotPaintedUntilShown) {
  TestWindow window;
  // Without WS_VISIBLE the window stays hidden through the pump, so it gets no paint and no
  // windowinit.
  ASSERT_TRUE(window.Open(nullptr, 0, 0, kit::WS_POPUP));
  headless::PumpMessages();
  EXPECT_FALSE(window.IsVisible());
  EXPECT_EQ(window.CountNotes("windowinit"), 0);
  // The second argument false shows the window without activating it, as the last check confirms.
  window.ShowWindow(true, false);
  headless::PumpMessages();
  EXPECT_EQ(window.CountNotes("windowinit"), 1);
  EXPECT_FALSE(window.IsActive());
}

TEST_F(WindowTest, CreationFailsWhenCreateRefuses) {
  TestWindow window;
  // Returning -1 from WM_CREATE refuses creation: Open fails, yet the window still receives one
  // WM_DESTROY and its final message once.
  window.onMessage = [](kit::Msg msg, kit::WParam, kit::LParam) -> std::optional<kit::LResult> {
    if (msg == kit::WM_CREATE) return -1;
    return std::nullopt;
  };
  EXPECT_FALSE(window.Open(nullptr, 0, 0));
  EXPECT_FALSE(window.IsCreated());
  EXPECT_EQ(window.Count(kit::WM_DESTROY), 1);
  EXPECT_EQ(window.finalMessages, 1);
}

TEST_F(WindowTest, TheCaptionDragsTheWindowExceptOverExcludedControls) {
  TestWindow window;
  window.Open(nullptr, 100, 100);
  // Hit tests take screen points, so each is the window origin (100, 100) plus an offset; points
  // near the top read as caption unless a control of an excluded class lies under them.
  auto hit = [&](int x, int y) { return window.SendMessage(kit::WM_NCHITTEST, 0, kit::MakeLParam(x, y)); };
  EXPECT_EQ(hit(100 + 150, 100 + 10), kit::HTCAPTION);  // the root
  EXPECT_EQ(hit(100 + 20, 100 + 10), kit::HTCAPTION);   // a text control
  EXPECT_EQ(hit(100 + 275, 100 + 10), kit::HTCLIENT);   // CloseBtn
  EXPECT_EQ(hit(100 + 150, 100 + 30), kit::HTCLIENT);   // below the caption

  // FindCaptionPoint searches for a point that hit-tests as caption; dragging it by (50, -30)
  // takes the window from (100, 100) to (150, 70) with one WM_MOVE and no button message.
  std::optional<kit::Point> grip = headless::FindCaptionPoint(window);
  ASSERT_TRUE(grip);
  EXPECT_EQ(hit(grip->x, grip->y), kit::HTCAPTION);
  window.messages.clear();
  ASSERT_TRUE(headless::DragCaption(window, 50, -30));
  EXPECT_EQ(window.GetWindowRect(), (kit::Rect{150, 70, 450, 270}));
  EXPECT_EQ(window.Count(kit::WM_MOVE), 1);
  EXPECT_EQ(window.Count(kit::WM_LBUTTONDOWN), 0);

  // Adding TextUI to the excluded classes turns the same text-control point into client area.
  TestWindow strict(kit_test::kLayout, {"ButtonUI", "OptionUI", "TextUI"});
  strict.Open(nullptr, 500, 100);
  EXPECT_EQ(strict.SendMessage(kit::WM_NCHITTEST, 0, kit::MakeLParam(500 + 20, 100 + 10)), kit::HTCLIENT);

  // A button covers the whole client area, so no point hit-tests as caption, DragCaption reports
  // failure and the window stays put.
  TestWindow captionless(R"(<Window size="50,50"><Button name="b" pos="0,0,50,50"/></Window>)");
  captionless.Open(nullptr, 600, 400);
  EXPECT_FALSE(headless::DragCaption(captionless, 10, 10));
  EXPECT_EQ(captionless.GetWindowRect().TopLeft(), (kit::Point{600, 400}));
}

TEST_F(WindowTest, ADoubleClickOnTheCaptionAsksToMaximise) {
  headless::SetWorkArea(kit::Rect{0, 0, 1024, 728});
  TestWindow window;
  window.Open(nullptr, 100, 100, kit::WS_POPUP | kit::WS_VISIBLE | kit::WS_MAXIMIZEBOX);
  // WM_GETMINMAXINFO offers 1024 by 768 as the maximum size; the handler trims it to the 1024 by
  // 728 work area, which then becomes the maximised rectangle.
  window.onMessage = [](kit::Msg msg, kit::WParam, kit::LParam lParam) -> std::optional<kit::LResult> {
    if (msg == kit::WM_GETMINMAXINFO) {
      auto* info = reinterpret_cast<kit::MinMaxInfo*>(lParam);
      EXPECT_EQ(info->maxSize, (kit::Point{1024, 768}));
      info->maxSize = {1024, 728};
    }
    return std::nullopt;
  };
  // The double click arrives as WM_SYSCOMMAND with SC_MAXIMIZE_BY_CAPTION; the default handling
  // maximises, and a second double click restores the rect the window had at (100, 100).
  ASSERT_TRUE(headless::DoubleClickCaption(window));
  EXPECT_EQ(window.sysCommands, (std::vector<kit::WParam>{kit::SC_MAXIMIZE_BY_CAPTION}));
  EXPECT_TRUE(window.IsZoomed());
  EXPECT_EQ(window.GetWindowRect(), (kit::Rect{0, 0, 1024, 728}));

  headless::DoubleClickCaption(window);
  EXPECT_FALSE(window.IsZoomed());
  EXPECT_EQ(window.GetWindowRect(), (kit::Rect{100, 100, 400, 300}));

  // A window that ignores the request stays as it is.
  window.onMessage = [](kit::Msg msg, kit::WParam wParam, kit::LParam) -> std::optional<kit::LResult> {
    // Returning 0 marks the command handled, so the default maximising never runs.
    if (msg == kit::WM_SYSCOMMAND && wParam == kit::SC_MAXIMIZE_BY_CAPTION) return 0;
    return std::nullopt;
  };
  headless::DoubleClickCaption(window);
  EXPECT_FALSE(window.IsZoomed());

  // Without a maximise box there is nothing to ask.
  TestWindow plain;
  plain.Open(nullptr, 500, 400);
  headless::DoubleClickCaption(plain);
  EXPECT_TRUE(plain.sysCommands.empty());
}

TEST_F(WindowTest, MinimiseRestoreAndAltF4) {
  TestWindow owner;
  owner.Open(nullptr, 0, 0);
  TestWindow owned;
  owned.Open(&owner, 50, 50);
  const kit::Point inOwned{60, 60};
  // The owned window at (50, 50) covers (60, 60) above its owner, so WindowAt finds it.
  ASSERT_EQ(headless::WindowAt(inOwned), &owned);

  headless::SystemCommand(owner, kit::SC_MINIMIZE);
  EXPECT_TRUE(owner.IsMinimized());
  EXPECT_FALSE(owner.IsActive());
  EXPECT_EQ(headless::WindowAt(inOwned), nullptr);  // owned windows go with their owner

  // Clearing the log first makes the counts below cover only the restore.
  owner.messages.clear();
  headless::SystemCommand(owner, kit::SC_RESTORE);
  EXPECT_FALSE(owner.IsMinimized());
  EXPECT_EQ(headless::WindowAt(inOwned), &owned);
  EXPECT_EQ(owner.Count(kit::WM_SIZE), 1);
  EXPECT_EQ(owner.Count(kit::WM_NCPAINT), 1);

  // Alt+F4 sends WM_CLOSE, whose default handling destroys the owner together with the window it
  // owns; each gets its final message once and the point is left empty.
  headless::PressAltF4(owner);
  EXPECT_FALSE(owner.IsCreated());
  EXPECT_FALSE(owned.IsCreated());  // owned windows are destroyed first
  EXPECT_EQ(owner.Count(kit::WM_CLOSE), 1);
  EXPECT_EQ(owner.Count(kit::WM_DESTROY), 1);
  EXPECT_EQ(owner.finalMessages, 1);
  EXPECT_EQ(owned.finalMessages, 1);
  EXPECT_EQ(headless::WindowAt(inOwned), nullptr);
}

// The main window of the launcher puts its overlaid windows back at their offsets when it moves: two
// of them come to the top, the others keep their place.
TEST_F(WindowTest, SetWindowPosRaisesUnlessToldNotTo) {
  TestWindow main;
  main.Open(nullptr, 0, 0);
  TestWindow news, news2, top, update;
  TestWindow* children[] = {&news, &news2, &top, &update};
  for (TestWindow* child : children) child->Open(&main, 10, 10);
  // Each WM_MOVE of main puts the four owned windows at fixed offsets from its new corner without
  // resizing or activating them; news and top are raised without their owner, news2 and update
  // keep their z-order, and update's SWP_FRAMECHANGED causes one WM_NCCALCSIZE.
  main.onMessage = [&](kit::Msg msg, kit::WParam, kit::LParam) -> std::optional<kit::LResult> {
    if (msg != kit::WM_MOVE) return std::nullopt;
    kit::Rect r = main.GetWindowRect();
    const std::uint32_t keep = kit::SWP_NOSIZE | kit::SWP_NOACTIVATE;
    news.SetWindowPos(r.left + 10, r.top + 10, 0, 0, keep | kit::SWP_NOOWNERZORDER);
    news2.SetWindowPos(r.left + 20, r.top + 10, 0, 0, keep | kit::SWP_NOZORDER);
    top.SetWindowPos(r.left + 30, r.top + 10, 0, 0, keep | kit::SWP_NOOWNERZORDER);
    update.SetWindowPos(r.left + 40, r.top + 10, 0, 0, keep | kit::SWP_NOZORDER | kit::SWP_FRAMECHANGED);
    return 0;
  };
  // Each window opened later lands on top, so before any move the last opened comes first.
  EXPECT_EQ(headless::ZOrder(), (std::vector<kit::Window*>{&update, &top, &news2, &news, &main}));

  // The grip must lie outside the children, which cover (10, 10) to (310, 210) for now.
  main.SetWindowPos(400, 0, 0, 0, kit::SWP_NOSIZE | kit::SWP_NOZORDER);
  update.messages.clear();
  ASSERT_TRUE(headless::DragCaption(main, 0, 100));
  EXPECT_EQ(main.GetWindowRect().TopLeft(), (kit::Point{400, 100}));
  EXPECT_EQ(news.GetWindowRect().TopLeft(), (kit::Point{410, 110}));
  EXPECT_EQ(update.GetWindowRect().TopLeft(), (kit::Point{440, 110}));
  EXPECT_EQ(update.Count(kit::WM_NCCALCSIZE), 1);
  // From update, top, news2, news, main: raising news gives news, update, top, news2, main, and
  // raising top then gives top, news, update, news2, main; repeating both raises yields the same
  // order, so it holds however many moves the handler saw.
  EXPECT_EQ(headless::ZOrder(), (std::vector<kit::Window*>{&top, &news, &update, &news2, &main}));
  EXPECT_TRUE(main.IsActive());
}

TEST_F(WindowTest, OwnedWindowsStayAboveTheirOwner) {
  TestWindow other;
  other.Open(nullptr, 600, 0);
  TestWindow main;
  main.Open(nullptr, 0, 0);
  TestWindow child;
  child.Open(&main, 10, 300);
  // Raising other puts it on top, leaving child directly above its owner main.
  other.SetWindowPos(0, 0, 0, 0, kit::SWP_NOMOVE | kit::SWP_NOSIZE);
  EXPECT_EQ(headless::ZOrder(), (std::vector<kit::Window*>{&other, &child, &main}));

  // Clicking the owner raises it with everything it owns above it.
  ASSERT_TRUE(headless::ClickAt({150, 100}));
  EXPECT_EQ(headless::ZOrder(), (std::vector<kit::Window*>{&child, &main, &other}));
  EXPECT_TRUE(main.IsActive());

  // Raising an owned window without SWP_NOOWNERZORDER brings its owner along.
  other.SetWindowPos(0, 0, 0, 0, kit::SWP_NOMOVE | kit::SWP_NOSIZE);
  // Without SWP_NOOWNERZORDER, raising child over other brings main along directly below it.
  child.SetWindowPos(0, 0, 0, 0, kit::SWP_NOMOVE | kit::SWP_NOSIZE | kit::SWP_NOACTIVATE);
  EXPECT_EQ(headless::ZOrder(), (std::vector<kit::Window*>{&child, &main, &other}));
  other.SetWindowPos(0, 0, 0, 0, kit::SWP_NOMOVE | kit::SWP_NOSIZE);
  // With SWP_NOOWNERZORDER only child moves, leaving other between it and main.
  child.SetWindowPos(0, 0, 0, 0, kit::SWP_NOMOVE | kit::SWP_NOSIZE | kit::SWP_NOOWNERZORDER);
  EXPECT_EQ(headless::ZOrder(), (std::vector<kit::Window*>{&child, &other, &main}));
}

TEST_F(WindowTest, AClickActivatesBeforeTheButtonGoesDown) {
  TestWindow first;
  first.Open(nullptr, 0, 0);
  TestWindow second;
  second.Open(nullptr, 400, 0);
  ASSERT_TRUE(second.IsActive());
  first.messages.clear();
  second.messages.clear();
  // The click on first's close button passes through hit test, mouse activation and non-client
  // activation before the button press, while second loses activation with one WM_NCACTIVATE.
  ASSERT_TRUE(headless::ClickControl(first, "CloseBtn"));
  const auto& m = first.messages;
  EXPECT_LT(IndexOf(m, kit::WM_NCHITTEST), IndexOf(m, kit::WM_MOUSEACTIVATE));
  EXPECT_LT(IndexOf(m, kit::WM_MOUSEACTIVATE), IndexOf(m, kit::WM_NCACTIVATE));
  EXPECT_LT(IndexOf(m, kit::WM_NCACTIVATE), IndexOf(m, kit::WM_LBUTTONDOWN));
  EXPECT_EQ(second.Count(kit::WM_NCACTIVATE), 1);
  EXPECT_TRUE(first.IsActive());
  EXPECT_EQ(kit::GetActiveWindow(), &first);

  // A window that eats the activating click gets no button message.
  second.onMessage = [](kit::Msg msg, kit::WParam, kit::LParam) -> std::optional<kit::LResult> {
    if (msg == kit::WM_MOUSEACTIVATE) return kit::MA_NOACTIVATEANDEAT;
    return std::nullopt;
  };
  // second is inactive now; its handler eats the activating click, so it stays inactive and no
  // button press reaches it.
  headless::ClickControl(second, "CloseBtn");
  EXPECT_EQ(second.Count(kit::WM_LBUTTONDOWN), 0);
  EXPECT_FALSE(second.IsActive());
}

TEST_F(WindowTest, CenterWindowUsesTheOwnerOrTheWorkArea) {
  headless::SetWorkArea(kit::Rect{0, 0, 1024, 728});
  TestWindow alone;
  alone.Open(nullptr, 0, 0);
  // Alone it is centred in the work area: (1024 - 300) / 2 = 362 and (728 - 200) / 2 = 264.
  alone.CenterWindow();
  EXPECT_EQ(alone.GetWindowRect().TopLeft(), (kit::Point{362, 264}));

  TestWindow owner;
  owner.Open(nullptr, 500, 100);
  TestWindow owned(R"(<Window size="100,50"/>)");
  owned.Open(&owner, 0, 0);
  // Owned, it is centred on the owner: 500 + (300 - 100) / 2 = 600 and 100 + (200 - 50) / 2 = 175.
  owned.CenterWindow();
  EXPECT_EQ(owned.GetWindowRect().TopLeft(), (kit::Point{600, 175}));
  // Centred on an owner near the corner it would leave the work area.
  owner.SetWindowPos(900, 650, 0, 0, kit::SWP_NOSIZE);
  // On the owner at (900, 650) it would sit at (1000, 725); it is pushed back so its right and
  // bottom meet the work area, giving 1024 - 100 = 924 and 728 - 50 = 678.
  owned.CenterWindow();
  EXPECT_EQ(owned.GetWindowRect().TopLeft(), (kit::Point{924, 678}));
}

TEST_F(WindowTest, AWindowDestroyedByItsOwnHandlerIsFinishedAfterTheHandler) {
  auto* window = new TestWindow;
  bool deleted = false;
  // onFinal deletes the heap window, so deleted tells when the final message has arrived.
  window->onFinal = [&] {
    deleted = true;
    delete window;
  };
  window->Open(nullptr, 0, 0);
  window->onNotify = [&](kit::Notification& n) {
    if (n.type != "click") return;
    // Destroy inside the click handler removes the window at once but holds back the final message
    // until the paint manager is done with the click.
    window->Destroy();
    EXPECT_FALSE(window->IsCreated());
    EXPECT_FALSE(deleted);  // the paint manager is still handling the click
  };
  ASSERT_TRUE(headless::ClickControl(*window, "CloseBtn"));
  // After the click returns, the final message has run, the window is deleted and no window
  // remains in the z-order.
  EXPECT_TRUE(deleted);
  EXPECT_TRUE(headless::ZOrder().empty());
}

TEST_F(WindowTest, CloseIsPostedAndGivesShowModalItsCode) {
  TestWindow main;
  main.Open(nullptr, 0, 0);
  TestWindow outer;
  TestWindow inner;
  int innerResult = -1;
  bool ownerEnabledMeanwhile = true;
  // When outer first paints it opens inner as a modal nested in outer's modal loop, then closes
  // outer with ten times inner's code, so the 5 from inner becomes the 50 that outer's ShowModal
  // returns.
  outer.onNotify = [&](kit::Notification& n) {
    if (n.type == "windowinit") {
      inner.Open(&outer, 0, 0);
      inner.CenterWindow();
      innerResult = inner.ShowModal();
      outer.Close(innerResult * 10);
    }
  };
  inner.onNotify = [&](kit::Notification& n) {
    if (n.type != "click") return;
    // Close only posts the request, so the window lives until the modal loop picks it up.
    inner.Close(5);
    EXPECT_TRUE(inner.IsCreated());  // closing waits for the loop
  };
  // Runs once the nested loop idles with both modals up: it records whether main or outer is still
  // enabled, expecting neither, and the click on inner's close button ends the inner loop.
  headless::RunWhenIdle([&] {
    ownerEnabledMeanwhile = main.IsWindowEnabled() || outer.IsWindowEnabled();
    EXPECT_FALSE(headless::ClickControl(main, "CloseBtn"));  // disabled: takes no input
    EXPECT_TRUE(headless::ClickControl(inner, "CloseBtn"));
  });
  ASSERT_TRUE(outer.Open(&main, 400, 300));
  EXPECT_EQ(outer.ShowModal(), 50);
  EXPECT_EQ(innerResult, 5);
  EXPECT_FALSE(ownerEnabledMeanwhile);
  EXPECT_FALSE(inner.IsCreated());
  EXPECT_FALSE(outer.IsCreated());
  // When both modal loops end, main is enabled again, regains activation, and no click ever
  // reached it.
  EXPECT_TRUE(main.IsWindowEnabled());
  EXPECT_TRUE(main.IsActive());
  EXPECT_EQ(main.CountNotes("click"), 0);
}

TEST_F(WindowTest, AQuitMessageEndsModalLoopsAndReachesTheOuterLoop) {
  TestWindow main;
  main.Open(nullptr, 0, 0);
  TestWindow dialog;
  dialog.Open(&main, 50, 50);
  // The quit posted inside the modal loop ends ShowModal without closing the dialog, re-enables
  // main, and still reaches the outer MessageLoop, which returns its code 3.
  headless::RunWhenIdle([] { kit::PostQuitMessage(3); });
  dialog.ShowModal();
  EXPECT_TRUE(dialog.IsCreated());
  EXPECT_TRUE(main.IsWindowEnabled());
  EXPECT_EQ(kit::MessageLoop(), 3);
}

}  // namespace
