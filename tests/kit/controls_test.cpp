// Controls as a player meets them: clicks, options, progress bars and list rows.
#include <gtest/gtest.h>

#include "kit/headless/headless.h"
#include "kit/kit.h"
#include "test_window.h"

namespace {

using kit_test::TestWindow;
namespace headless = kit::headless;

// Each TEST_F builds a new fixture, so every test starts from a freshly opened window on the
// headless backend. Controls one test disables, selects or fills with rows are not carried into
// the next.
class ControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The backend is chosen before Open, so the window and every headless:: helper below act on
    // the same backend.
    kit::UseHeadless();
    // A fatal failure in SetUp stops gtest from running the test body, so no test runs against a
    // window that failed to open.
    ASSERT_TRUE(window_.Open(nullptr, 100, 100));
    headless::PumpMessages();
    // Notes raised while opening and pumping are dropped, so tests can expect exact counts such as
    // the single click in the first test.
    window_.notes.clear();
  }

  // Rows named r0, r1, ... with the given texts; each row's user pointer is its index + 1.
  void AddRows(int count) {
    // The list is looked up on each call, and the new rows are appended after any already there.
    auto* list = window_.Find<kit::List>("rows");
    for (int i = 0; i < count; ++i) {
      auto row = std::make_unique<kit::ListRow>();
      kit::ListRow* raw = row.get();
      // The raw pointer is taken before the move because the unique_ptr is empty once Add has it.
      // An ASSERT failing here returns only from AddRows, not from the test that called it.
      ASSERT_TRUE(list->Add(std::move(row)));
      raw->SetName("r" + std::to_string(i));
      raw->SetText("row " + std::to_string(i));
      // Index plus one, so r0 carries 1 rather than a null pointer and r1 carries the 2 that the
      // press-order test checks.
      raw->SetUserData(reinterpret_cast<void*>(static_cast<std::uintptr_t>(i + 1)));
    }
  }

  TestWindow window_;
};

// ClickControl's result says whether the control could be reached and pressed, not whether a click
// was notified. It stays true for the disabled button and for the text control even though no note
// follows.
TEST_F(ControlsTest, AButtonClicksOnReleaseOverItWhenEnabled) {
  ASSERT_TRUE(headless::ClickControl(window_, "CloseBtn"));
  ASSERT_EQ(window_.notes.size(), 1u);
  EXPECT_EQ(window_.notes[0].type, "click");
  EXPECT_EQ(window_.notes[0].sender, "CloseBtn");

  // Pressed over the button and released elsewhere: no click.
  window_.notes.clear();
  // The optional is dereferenced unchecked because the ClickControl just above already found the
  // control.
  kit::Point center = *headless::ControlCenter(window_, "CloseBtn");
  headless::PressAt(center);
  // A press followed by a release away from the button must not notify a click.
  headless::ReleaseAt({center.x - 100, center.y + 50});
  EXPECT_TRUE(window_.notes.empty());

  window_.pm.FindControl("CloseBtn")->SetEnabled(false);
  EXPECT_TRUE(headless::ClickControl(window_, "CloseBtn"));
  EXPECT_TRUE(window_.notes.empty());

  // Text controls take the mouse but do not click.
  EXPECT_TRUE(headless::ClickControl(window_, "Title"));
  EXPECT_TRUE(window_.notes.empty());
}

// The image follows the state: normal at rest, the hot image while hovered, the pressed image
// while held. Hovering Title after the release clears hot, and disabling overrides the rest.
TEST_F(ControlsTest, StateImagesFollowTheMouse) {
  kit::Control* close = window_.pm.FindControl("CloseBtn");
  EXPECT_EQ(close->CurrentImage(), "close_n.png");
  ASSERT_TRUE(headless::HoverControl(window_, "CloseBtn"));
  EXPECT_TRUE(close->IsHot());
  EXPECT_EQ(close->CurrentImage(), "close_h.png");
  kit::Point center = *headless::ControlCenter(window_, "CloseBtn");
  headless::PressAt(center);
  EXPECT_EQ(close->CurrentImage(), "close_p.png");
  headless::ReleaseAt(center);
  headless::HoverControl(window_, "Title");
  EXPECT_FALSE(close->IsHot());
  close->SetEnabled(false);
  EXPECT_EQ(close->CurrentImage(), "close_d.png");
}

// The hand shows only when both the cursor attribute asks for it and the control is enabled. The
// second hover at 201 is needed because the attribute set at runtime is only picked up when the
// pointer arrives again.
TEST_F(ControlsTest, TheHandShowsOverAnEnabledControlThatAsksForIt) {
  kit::Control* close = window_.pm.FindControl("CloseBtn");
  ASSERT_TRUE(headless::HoverControl(window_, "CloseBtn"));
  EXPECT_EQ(window_.pm.GetCursor(), kit::Cursor::kArrow);
  close->SetAttribute("cursor", "hand");
  headless::HoverControl(window_, "CloseBtn");
  EXPECT_EQ(window_.pm.GetCursor(), kit::Cursor::kHand);
  headless::HoverControl(window_, "Title");
  EXPECT_EQ(window_.pm.GetCursor(), kit::Cursor::kArrow);
  close->SetEnabled(false);
  headless::HoverControl(window_, "CloseBtn");
  EXPECT_EQ(window_.pm.GetCursor(), kit::Cursor::kArrow);
}

TEST_F(ControlsTest, AnOptionChangesAfterItsClickWasNotified) {
  auto* toggle = window_.Find<kit::Option>("Toggle");
  std::vector<bool> seen;
  // Records the option's state as seen inside each click notification.
  window_.onNotify = [&](kit::Notification& n) {
    if (n.type == "click") seen.push_back(static_cast<kit::Option*>(n.sender)->IsSelected());
  };
  EXPECT_EQ(toggle->CurrentImage(), "off.png");
  headless::ClickControl(window_, "Toggle");
  EXPECT_TRUE(toggle->IsSelected());
  EXPECT_EQ(toggle->CurrentImage(), "on.png");
  headless::ClickControl(window_, "Toggle");
  EXPECT_FALSE(toggle->IsSelected());
  // The first click is notified while the option is still off and the second while it is on, so
  // seen is {false, true}: selection changes only after the click has been notified.
  EXPECT_EQ(seen, (std::vector<bool>{false, true}));
}

// A starts selected because of the layout. Selecting through Selected(true) in code clears the
// rest of the group just as a click does.
TEST_F(ControlsTest, OptionsOfAGroupExcludeEachOther) {
  auto* a = window_.Find<kit::Option>("A");
  auto* b = window_.Find<kit::Option>("B");
  ASSERT_TRUE(a->IsSelected());
  headless::ClickControl(window_, "B");
  EXPECT_TRUE(b->IsSelected());
  EXPECT_FALSE(a->IsSelected());
  // A selected option of a group stays selected when clicked again.
  headless::ClickControl(window_, "B");
  EXPECT_TRUE(b->IsSelected());
  a->Selected(true);
  EXPECT_FALSE(b->IsSelected());
  // Options without a group are left alone.
  EXPECT_FALSE(window_.Find<kit::Option>("Toggle")->IsSelected());
}

// Values are clamped into min..max, and with 200 pixels for a range of 0..200 the filled width
// equals the value. For example, 250 is kept as 200 and -5 as 0.
TEST_F(ControlsTest, ProgressValuesStayInRange) {
  auto* bar = window_.Find<kit::Progress>("Bar");  // 200 pixels wide, 0..200
  EXPECT_EQ(bar->GetValue(), 50);
  const struct {
    int set;
    int value;
    int filledWidth;
  } cases[] = {{0, 0, 0}, {100, 100, 100}, {200, 200, 200}, {250, 200, 200}, {-5, 0, 0}};
  for (const auto& c : cases) {
    bar->SetValue(c.set);
    EXPECT_EQ(bar->GetValue(), c.value) << c.set;
    EXPECT_EQ(bar->GetForeRect().Width(), c.filledWidth) << c.set;
  }
  bar->SetMaxValue(1000);
  bar->SetValue(1000);
  EXPECT_EQ(bar->GetValue(), 1000);
  // Lowering the maximum below the current value pulls the value down with it: 1000 becomes 100.
  bar->SetMaxValue(100);
  EXPECT_EQ(bar->GetValue(), 100);
}

TEST_F(ControlsTest, ListRowsAreLaidOutAndRemoved) {
  // Rows stack from the list's top in steps of 27. Row 1 spans 90+27=117 to 144, and row 3 would
  // start at 90+81=171, exactly the list's bottom.
  auto* list = window_.Find<kit::List>("rows");  // at (10, 90), 200 x 81: three rows of 27
  // Add takes only list rows: a Text control and a null pointer are both refused.
  EXPECT_FALSE(list->Add(std::make_unique<kit::Text>()));
  EXPECT_FALSE(list->Add(nullptr));
  AddRows(4);
  EXPECT_EQ(list->GetCount(), 4);
  EXPECT_EQ(list->GetItemAt(1)->GetPos(), (kit::Rect{10, 117, 210, 144}));
  EXPECT_EQ(list->GetItemAt(1)->GetClass(), "ListLabelElementUI");
  EXPECT_EQ(list->GetItemAt(1)->GetText(), "row 1");
  EXPECT_EQ(list->GetItemAt(4), nullptr);
  // The fourth row lies below the list: out of reach until the list scrolls.
  EXPECT_FALSE(headless::ClickControl(window_, "r3"));
  // One wheel step down scrolls by a single row, leaving r1..r3 in view.
  headless::ScrollAt(*headless::ControlCenter(window_, "r1"), -1);
  EXPECT_EQ(list->GetScrollRow(), 1);
  EXPECT_TRUE(headless::ClickControl(window_, "r3"));
  EXPECT_EQ(list->GetCurSel(), 3);

  // Removing a row closes the gap and keeps the selection on the same row.
  ASSERT_TRUE(list->Remove(list->GetItemAt(0)));
  // The selection index follows its row: r3 moves from index 3 to 2. With three rows left
  // everything fits again, so the scroll goes back to 0.
  EXPECT_EQ(list->GetCurSel(), 2);
  EXPECT_EQ(list->GetItemAt(0)->GetName(), "r1");
  EXPECT_EQ(list->GetScrollRow(), 0);
  EXPECT_EQ(list->GetItemAt(0)->GetPos().top, 90);
  // The list is not one of its own items, so removing it fails.
  EXPECT_FALSE(list->Remove(list));
  list->RemoveAll();
  EXPECT_EQ(list->GetCount(), 0);
  EXPECT_EQ(list->GetCurSel(), -1);
  EXPECT_EQ(list->GetScrollRow(), 0);
}

// A press reaches the row's handlers first, while the row is still unselected. Then the list sends
// itemselect with itself as sender, and then the row sends itemclick.
TEST_F(ControlsTest, APressOnARowGoesToItsHandlersBeforeItSelectsAndNotifies) {
  AddRows(3);
  auto* list = window_.Find<kit::List>("rows");
  auto* row = static_cast<kit::ListRow*>(list->GetItemAt(1));
  std::vector<std::string> order;
  row->Events() += [&](const kit::ControlEvent& e) {
    if (e.type == kit::kEventButtonDown) {
      // Pins the numeric value of kEventButtonDown.
      EXPECT_EQ(e.type, 13);
      EXPECT_EQ(e.sender, row);
      // Row 1's user data is 2, from AddRows' index-plus-one rule.
      EXPECT_EQ(e.sender->GetUserData(), reinterpret_cast<void*>(2));
      order.push_back(row->IsSelected() ? "event:selected" : "event:unselected");
    }
    return true;
  };
  window_.onNotify = [&](kit::Notification& n) { order.push_back(n.type + ":" + n.sender->GetName()); };
  ASSERT_TRUE(headless::ClickControl(window_, "r1"));
  EXPECT_EQ(order, (std::vector<std::string>{"event:unselected", "itemselect:rows", "itemclick:r1"}));
  EXPECT_TRUE(row->IsSelected());
  EXPECT_EQ(list->GetCurSel(), 1);
  EXPECT_EQ(row->CurrentImage(), "sel.png");

  // Pressing the selected row again clicks it without a new selection.
  order.clear();
  headless::ClickControl(window_, "r1");
  // Pressing an already selected row raises no second itemselect.
  EXPECT_EQ(order, (std::vector<std::string>{"event:selected", "itemclick:r1"}));
}

// A handler returning false on the press stops both the selection and the itemclick.
TEST_F(ControlsTest, ARowHandlerCanStopTheRowOrRemoveIt) {
  AddRows(2);
  auto* list = window_.Find<kit::List>("rows");
  list->GetItemAt(0)->Events() += [](const kit::ControlEvent&) { return false; };
  headless::ClickControl(window_, "r0");
  EXPECT_EQ(list->GetCurSel(), -1);
  EXPECT_EQ(window_.CountNotes("itemclick"), 0);

  // Emptying the list from the row's own handler leaves nothing to select or notify.
  list->GetItemAt(1)->Events() += [list](const kit::ControlEvent& e) {
    // The row being pressed is destroyed inside its own handler. After that the list must not
    // select or notify through it, and the paint manager must hold no pushed control pointing at
    // it.
    if (e.type == kit::kEventButtonDown) list->RemoveAll();
    return true;
  };
  headless::ClickControl(window_, "r1");
  EXPECT_EQ(list->GetCount(), 0);
  EXPECT_EQ(window_.CountNotes("itemclick"), 0);
  EXPECT_EQ(window_.pm.GetPushedControl(), nullptr);
}

// Handlers run in the order they were added. The first one refuses only the button-up, so the
// second never sees it, and without that button-up no click is notified.
TEST_F(ControlsTest, AnEventHandlerRefusingStopsTheOnesAfterIt) {
  kit::Control* close = window_.pm.FindControl("CloseBtn");
  int later = 0;
  close->Events() += [](const kit::ControlEvent& e) { return e.type != kit::kEventButtonUp; };
  close->Events() += [&](const kit::ControlEvent& e) {
    later += e.type == kit::kEventButtonUp;
    return true;
  };
  headless::ClickControl(window_, "CloseBtn");
  EXPECT_EQ(later, 0);
  EXPECT_EQ(window_.CountNotes("click"), 0);
}

// In headless mode a navigation is recorded with the window's id, the control's name and the URL
// rather than loaded anywhere.
TEST_F(ControlsTest, ABrowserHostNavigatesThroughTheBackend) {
  auto* browser = window_.Find<kit::BrowserHost>("IE");
  EXPECT_TRUE(browser->Navigate("http://127.0.0.1/news"));
  EXPECT_EQ(browser->GetUrl(), "http://127.0.0.1/news");
  auto navigations = headless::Navigations();
  ASSERT_EQ(navigations.size(), 1u);
  EXPECT_EQ(navigations[0].window, window_.GetId());
  EXPECT_EQ(navigations[0].control, "IE");
  EXPECT_EQ(navigations[0].url, "http://127.0.0.1/news");

  // RunScript returns nullopt until a script handler is installed, and then returns that handler's
  // result.
  EXPECT_EQ(browser->RunScript("1+1"), std::nullopt);
  headless::SetScriptHandler([](kit::BrowserHost&, const std::string& script) { return "ran " + script; });
  EXPECT_EQ(browser->RunScript("1+1"), "ran 1+1");

  // A BrowserHost that belongs to no window has nothing to navigate through, so Navigate fails.
  kit::BrowserHost loose;
  EXPECT_FALSE(loose.Navigate("http://127.0.0.1/"));
}

}  // namespace
