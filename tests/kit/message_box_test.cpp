// The kit's own message box on the virtual screen: where it appears, whom it keeps waiting, how it
// answers, how it fits its text, and that the rest of the program goes on meanwhile.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>

#include "kit/backend.h"
#include "kit/headless/headless.h"
#include "kit/kit.h"
#include "support/temp_dir.h"
#include "test_window.h"

namespace {

using kit_test::TestWindow;
namespace headless = kit::headless;

// Scans the headless z-order for the first window of the message box class. It returns nullptr
// when none is open, so tests use it both to reach the box and to prove that it has gone.
kit::Window* OpenBox() {
  for (kit::Window* w : headless::ZOrder()) {
    if (w->GetWindowClassName() == kit::kMessageBoxClass) return w;
  }
  return nullptr;
}

kit::Control* BoxControl(kit::Window& box, const std::string& name) {
  // A box without a paint manager yields nullptr instead of being dereferenced.
  return box.GetPaintManager() ? box.GetPaintManager()->FindControl(name) : nullptr;
}

// Every request carries the caption "Notice", which the tests compare with the box title. yesNo
// picks the Yes/No buttons, otherwise only OK.
platform::MessageBoxRequest Request(void* owner, const std::string& text, bool yesNo = false) {
  platform::MessageBoxRequest request;
  request.owner = owner;
  request.caption = "Notice";
  request.text = text;
  request.buttons = yesNo ? platform::MessageButtons::YesNo : platform::MessageButtons::Ok;
  return request;
}

class MessageBoxTest : public ::testing::Test {
 protected:
  // Resources point at an empty temporary folder with no zip, so tests start without skin files,
  // and one test writes msgbox.xml there. TearDown clears the translator and the path so that
  // later tests don't inherit them.
  void SetUp() override {
    kit::UseHeadless();
    kit::SetResourcePath(dir_.path());
    kit::SetResourceZip("");
  }
  void TearDown() override {
    kit::SetTranslator(nullptr);
    kit::SetResourcePath("");
  }

  testing_support::TempDir dir_;
};

// For each case RunWhenIdle schedules the checks and the action, which run once RunMessageBox is
// waiting. The table maps each action to its answer: Return gives Yes, Escape gives No on a Yes/No
// box but OK on an OK box, and Alt+F4 gives No.
TEST_F(MessageBoxTest, ABoxWaitsOverItsOwnerAndGivesTheAnswerChosen) {
  using Act = std::function<void(kit::Window&)>;
  // The click and key helpers wrap their arguments in Act, so every row of the table holds the
  // same function type.
  auto click = [](const char* name) {
    return Act([name](kit::Window& box) { headless::ClickControl(box, name); });
  };
  auto key = [](kit::WParam vk) {
    return Act([vk](kit::Window& box) { box.SendMessage(kit::WM_KEYDOWN, vk); });
  };
  const Act altF4 = [](kit::Window& box) { headless::PressAltF4(box); };
  const struct {
    const char* what;
    bool yesNo;
    Act act;
    int answer;
  } cases[] = {
      {"OK", false, click("OkBtn"), platform::kAnswerOk},
      {"yes", true, click("YesBtn"), platform::kAnswerYes},
      {"no", true, click("NoBtn"), platform::kAnswerNo},
      {"Return", true, key(kit::VK_RETURN), platform::kAnswerYes},
      {"Escape", true, key(kit::VK_ESCAPE), platform::kAnswerNo},
      {"Escape on OK", false, key(kit::VK_ESCAPE), platform::kAnswerOk},
      {"Alt+F4", true, altF4, platform::kAnswerNo},
  };
  for (const auto& c : cases) {
    TestWindow owner;
    ASSERT_TRUE(owner.Open(nullptr, 100, 80));
    // The owner's own startup messages are handled before the box opens.
    headless::PumpMessages();
    // seen proves that the idle checks actually ran while the box was open.
    bool seen = false;
    headless::RunWhenIdle([&] {
      kit::Window* box = OpenBox();
      ASSERT_NE(box, nullptr) << c.what;
      seen = true;
      EXPECT_EQ(box->GetOwner(), &owner);
      EXPECT_EQ(box->GetTitle(), "Notice");
      EXPECT_TRUE(box->IsActive());
      // The owner stays disabled while the box waits. It is enabled and active again once the
      // answer is returned.
      EXPECT_FALSE(owner.IsWindowEnabled());
      const kit::Point centre = box->GetWindowRect().Center();
      // The centres may differ by one pixel, since halving odd sizes in integers rounds.
      EXPECT_LE(std::abs(centre.x - owner.GetWindowRect().Center().x), 1) << c.what;
      EXPECT_LE(std::abs(centre.y - owner.GetWindowRect().Center().y), 1) << c.what;
      EXPECT_EQ(BoxControl(*box, "CaptionTxt")->GetText(), "Notice");
      EXPECT_EQ(BoxControl(*box, "MessageTxt")->GetText(), "Continue?");
      EXPECT_EQ(BoxControl(*box, "OkBtn")->IsVisible(), !c.yesNo);
      EXPECT_EQ(BoxControl(*box, "YesBtn")->IsVisible(), c.yesNo);
      EXPECT_EQ(BoxControl(*box, "NoBtn")->IsVisible(), c.yesNo);
      c.act(*box);
    });
    EXPECT_EQ(kit::RunMessageBox(Request(&owner, "Continue?", c.yesNo)), c.answer) << c.what;
    EXPECT_TRUE(seen) << c.what;
    EXPECT_EQ(OpenBox(), nullptr) << c.what;
    EXPECT_TRUE(owner.IsWindowEnabled());
    EXPECT_TRUE(owner.IsActive());
  }
}

TEST_F(MessageBoxTest, ButtonsAreLabelledInThePlayersLanguage) {
  // Round one runs without a translator and round two with one that maps the three labels and
  // passes anything else through. Each round shows an OK box and then a Yes/No box. The visible
  // labels therefore append first the original three and then the English ones.
  const std::map<std::string, std::string> english = {{"确定", "OK"}, {"是", "Yes"}, {"否", "No"}};
  std::string labels;
  for (bool translated : {false, true}) {
    if (translated) {
      kit::SetTranslator([&english](const std::string& text) {
        auto it = english.find(text);
        return it == english.end() ? text : it->second;
      });
    }
    for (bool yesNo : {false, true}) {
      headless::RunWhenIdle([&] {
        kit::Window* box = OpenBox();
        ASSERT_NE(box, nullptr);
        for (const char* name : {"OkBtn", "YesBtn", "NoBtn"}) {
          if (BoxControl(*box, name)->IsVisible()) labels += BoxControl(*box, name)->GetText() + " ";
        }
        // Alt+F4 closes the box without picking a button; the answer is not checked here.
        headless::PressAltF4(*box);
      });
      kit::RunMessageBox(Request(nullptr, "?", yesNo));
    }
  }
  EXPECT_EQ(labels, "确定 是 否 OK Yes No ");
}

// Requests that come through the platform's one entry are recorded as the player reads them.
TEST_F(MessageBoxTest, RequestsAreRecordedTranslated) {
  // Only the caption is mapped to "Error"; everything else is wrapped in brackets. The record thus
  // shows that both caption and text were translated before being stored.
  kit::SetTranslator(
      [](const std::string& text) { return text == "错误" ? std::string("Error") : "[" + text + "]"; });
  platform::ShowMessage("错误", "下载补丁发生错误");
  const auto boxes = headless::MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Error");
  EXPECT_EQ(boxes[0].text, "[下载补丁发生错误]");
}

TEST_F(MessageBoxTest, TheSkinsLayoutIsUsedAndGrowsWithALongText) {
  // Text 200 pixels wide and three lines of 13-pixel text high; the rule and the button below it move
  // down with the window's lower edge, the title above it stays.
  testing_support::WriteFile(dir_ / "msgbox.xml",
                             R"(<Window size="240,150" caption="0,0,0,30" bkcolor="#FF102030">
        <Text name="CaptionTxt" pos="10,5,200,20"/>
        <Text name="MessageTxt" pos="20,40,200,51" font="13"/>
        <Control name="Rule" pos="10,95,220,1"/>
        <Button name="OkBtn" pos="80,105,80,30"/>
        <Button name="YesBtn" pos="20,105,80,30"/>
        <Button name="NoBtn" pos="140,105,80,30"/>
      </Window>)");
  // A lines value of 0 marks text whose wrap count depends on measurement; such text must need
  // more than three lines.
  const struct {
    const char* what;
    std::string text;
    int lines;
  } cases[] = {
      {"short", "Saved.", 1},
      {"words",
       "The update could not be installed because the disk holding the game folder is full and "
       "nothing more fits on it at all",
       0},
      {"Chinese",
       "磁盘空间不足，更新未能安装。安装更新约需十二兆字节可用空间，请清理磁盘后重新启动登录器。游戏仍为版本"
       "一点"
       "零，重新启动登录器将再次更新。",
       0},
      {"a long path",
       "Missing: /games/tarn/temp/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.upd", 0},
      {"line breaks", "one\ntwo\nthree\nfour\nfive", 5},
  };
  for (const auto& c : cases) {
    headless::RunWhenIdle([&] {
      kit::Window* box = OpenBox();
      ASSERT_NE(box, nullptr);
      kit::Control* text = BoxControl(*box, "MessageTxt");
      const std::string shown = text->GetText();
      int lines = 1;
      std::size_t start = 0;
      // The shown text is split at each newline. Lines are counted, and each piece, measured at
      // size 13, must fit the 200-pixel width.
      for (std::size_t end; (end = shown.find('\n', start)) != std::string::npos; start = end + 1) {
        EXPECT_LE(kit::CurrentBackend().MeasureText(shown.substr(start, end - start), 13, false).cx, 200)
            << c.what;
        ++lines;
      }
      EXPECT_LE(kit::CurrentBackend().MeasureText(shown.substr(start), 13, false).cx, 200) << c.what;
      if (c.lines) {
        EXPECT_EQ(lines, c.lines) << c.what;
      } else {
        EXPECT_GT(lines, 3) << c.what;
      }
      // Nothing is lost but the blanks where lines break.
      std::string joined;
      for (char ch : shown) joined += ch == '\n' ? ' ' : ch;
      std::string blanks;
      for (char ch : c.text) blanks += ch == '\n' ? ' ' : ch;
      // All spaces are removed, so a blank replaced by a line break and an explicit newline turned
      // into a blank compare equal.
      auto strip = [](std::string s) {
        s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
        return s;
      };
      EXPECT_EQ(strip(joined), strip(blanks)) << c.what;

      const int grown = std::max(0, lines * 17 - 51);  // the virtual screen's lines are 17 pixels high
      // For five lines, 5*17 - 51 = 34. The client grows to 184, the message to 85, the rule moves
      // to 95 + 34 = 129 and the button to 139, while the title stays at 5. For one line, max(0,
      // 17 - 51) leaves everything unchanged.
      EXPECT_EQ(box->GetClientRect().Height(), 150 + grown) << c.what;
      EXPECT_EQ(text->GetPos().Height(), 51 + grown) << c.what;
      EXPECT_EQ(BoxControl(*box, "Rule")->GetPos().top, 95 + grown) << c.what;
      EXPECT_EQ(BoxControl(*box, "OkBtn")->GetPos().top, 105 + grown) << c.what;
      EXPECT_EQ(BoxControl(*box, "CaptionTxt")->GetPos().top, 5) << c.what;
      EXPECT_TRUE(headless::ClickControl(*box, "OkBtn")) << c.what;
    });
    EXPECT_EQ(kit::RunMessageBox(Request(nullptr, c.text)), platform::kAnswerOk) << c.what;
  }
}

// A box asked for without an owner, or for an owner that a modal window keeps disabled, sits over the
// window the player can use and is centred on the program's main window.
TEST_F(MessageBoxTest, ABoxWithoutUsableOwnerSitsOverTheModalWindow) {
  // The dialog, owned by main, runs modally and disables main. Inside that modal loop, one box is
  // asked for with no owner and one with the disabled main.
  TestWindow main;
  ASSERT_TRUE(main.Open(nullptr, 300, 300));
  TestWindow dialog;
  ASSERT_TRUE(dialog.Open(&main, 600, 500));
  std::vector<kit::Window*> owners;
  bool dialogDisabled = false;
  // This outer callback runs once the modal loop is idle, and each inner one runs while its box
  // waits.
  headless::RunWhenIdle([&] {
    for (void* asked : {static_cast<void*>(nullptr), static_cast<void*>(&main)}) {
      headless::RunWhenIdle([&] {
        kit::Window* box = OpenBox();
        ASSERT_NE(box, nullptr);
        owners.push_back(box->GetOwner());
        dialogDisabled = !dialog.IsWindowEnabled();
        // The centre is compared exactly with main's centre, not the dialog's.
        EXPECT_EQ(box->GetWindowRect().Center(), main.GetWindowRect().Center());
        headless::ClickControl(*box, "OkBtn");
      });
      kit::RunMessageBox(Request(asked, "?"));
      EXPECT_TRUE(dialog.IsWindowEnabled());
      // After the box closes, the dialog is usable again while main stays disabled by the
      // still-open modal dialog.
      EXPECT_FALSE(main.IsWindowEnabled());  // still the dialog's
    }
    // Close(1) ends ShowModal with 1, after which main is enabled again.
    dialog.Close(1);
  });
  EXPECT_EQ(dialog.ShowModal(), 1);
  EXPECT_EQ(owners, (std::vector<kit::Window*>{&dialog, &dialog}));
  EXPECT_TRUE(dialogDisabled);
  EXPECT_TRUE(main.IsWindowEnabled());
}

// A window a worker's post opens while the box waits (a panel, say) is shown and painted at once.
TEST_F(MessageBoxTest, PostsAndPaintGoOnWhileABoxIsOpen) {
  TestWindow owner;
  ASSERT_TRUE(owner.Open(nullptr, 0, 0));
  headless::PumpMessages();
  TestWindow late;
  // The outer callback runs while the box waits and posts the opening of a second window. The
  // inner callback runs after that post has been handled.
  headless::RunWhenIdle([&] {
    kit::Post([&] { late.Open(&owner, 500, 0); });
    headless::RunWhenIdle([&] {
      EXPECT_TRUE(late.IsVisible());
      // The late window was painted exactly once and received its windowinit notification before
      // the box closed.
      EXPECT_EQ(late.Count(kit::WM_PAINT), 1);
      EXPECT_EQ(late.CountNotes("windowinit"), 1);
      headless::ClickControl(*OpenBox(), "OkBtn");
    });
  });
  EXPECT_EQ(kit::RunMessageBox(Request(&owner, "?")), platform::kAnswerOk);
  EXPECT_TRUE(late.IsCreated());
}

TEST_F(MessageBoxTest, AQuitMessageTakesTheBoxAlongAndTheEndedLoopStillLetsOneGo) {
  TestWindow owner;
  ASSERT_TRUE(owner.Open(nullptr, 0, 0));
  // A quit queued while the box waits closes the box with No and re-enables the owner. The quit
  // code 4 still reaches the program's MessageLoop.
  headless::RunWhenIdle([] { kit::PostQuitMessage(4); });
  EXPECT_EQ(kit::RunMessageBox(Request(&owner, "Leave?", true)), platform::kAnswerNo);
  EXPECT_EQ(OpenBox(), nullptr);
  EXPECT_TRUE(owner.IsWindowEnabled());
  EXPECT_EQ(kit::MessageLoop(), 4);
  // The program's loop has ended and takes no more posts: a box asked for now still answers and goes.
  headless::RunWhenIdle([] { headless::ClickControl(*OpenBox(), "OkBtn"); });
  // With the loop ended, a new box still waits on its own, and the idle click answers it with OK.
  EXPECT_EQ(kit::RunMessageBox(Request(&owner, "Bye")), platform::kAnswerOk);
  EXPECT_EQ(OpenBox(), nullptr);
}

}  // namespace
