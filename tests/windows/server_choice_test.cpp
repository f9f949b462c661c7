/*
 * Exercises how the launcher picks a server from ServerList.xml and the remembered tarn.ini
 * values, and how the popup of area tabs and rows shows and changes that choice. The helpers at
 * the top build list XML from sid, name and port. StartWith writes both files, starts the window
 * and waits for the server-list thread, so its posted results are applied before a test looks.
 * Assertions read back the server button's text, the rows, the row drawn as selected and the
 * [Setup] keys in tarn.ini, which together show whether a choice is complete.
 */
#include "launcher_fixture.h"
#include "support/loopback_server.h"

namespace {

std::string Server(const std::string& sid, const std::string& name, int port) {
  return "<server sid=\"" + sid + "\" name=\"" + name + "\" address=\"127.0.0.1\" port=\"" +
         std::to_string(port) + "\" chargeIp=\"127.0.0.9\"/>";
}
std::string Area(const std::string& servers) {
  return "<area pid=\"1\" name=\"a\">" + servers + "</area>";
}
std::string List(const std::string& areas) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><tarn>" + areas + "</tarn>";
}

}  // namespace

class ServerChoiceTest : public LauncherTest {
 protected:
  // The [Setup] header is always written, so each setup line needs its own CRLF ending. An empty
  // setup leaves a file with no remembered server.
  void StartWith(const std::string& list, const std::string& setup = "") {
    Write("ServerList.xml", list);
    Write("tarn.ini", "[Setup]\r\n" + setup);
    Start();
    SettleWorkers();
  }
  std::string ServerBtnText() { return Update().serverBtn->GetText(); }
  std::vector<std::string> Rows() {
    std::vector<std::string> rows;
    for (int i = 0; i < Popup().list->GetCount(); ++i) rows.push_back(Popup().list->GetItemAt(i)->GetText());
    return rows;
  }
  // The row drawn with the list's selected look, "" for none.
  std::string MarkedRow() {
    // A row counts only if it is selected and also currently drawn with the list's
    // itemselectedimage. Texts are concatenated, so two marked rows would read A1A2 and fail any
    // single-name check.
    std::string marked;
    const std::string look = Popup().list->GetAttribute("itemselectedimage");
    for (int i = 0; i < Popup().list->GetCount(); ++i) {
      auto* row = static_cast<kit::ListRow*>(Popup().list->GetItemAt(i));
      if (row->IsSelected() && row->CurrentImage() == look) marked += row->GetText();
    }
    return marked;
  }
  bool PressRow(const std::string& text) {
    for (int i = 0; i < Popup().list->GetCount(); ++i) {
      kit::Control* row = Popup().list->GetItemAt(i);
      // Clicks the centre of the first row whose text matches, converted to screen coordinates, so
      // the click goes through the same hit testing as a player's. Returns false when no row has
      // that text.
      if (row->GetText() == text)
        return kit::headless::ClickAt(Popup().ClientToScreen(row->GetPos().Center()));
    }
    return false;
  }
  std::string savedWhilePopupOpen;
};

TEST_F(ServerChoiceTest, ASavedSidFoundInTwoAreasTakesTheLaterArea) {
  // Sid 77 appears in the first and third areas. The third area's server wins, so the button reads
  // Third and the selected port and saved ServerPort both read 3.
  StartWith(
      List(Area(Server("77", "First", 1)) + Area(Server("5", "Other", 2)) + Area(Server("77", "Third", 3))),
      "ServerSid=77\r\n");
  EXPECT_EQ(ServerBtnText(), "Third");
  EXPECT_EQ(launcher::TheSelectedServer().port, "3");
  EXPECT_EQ(Profile("tarn.ini", "Setup", "ServerPort"), "3");
}

TEST_F(ServerChoiceTest, ASavedSidNoLongerListedLeavesNoChoice) {
  // Nothing is written to tarn.ini when the saved sid is missing from the list, so ServerAddr
  // reads the <missing> default.
  StartWith(List(Area(Server("1", "A", 1)) + Area("") + Area("")), "ServerSid=99\r\n");
  EXPECT_EQ(ServerBtnText(), "");
  EXPECT_FALSE(EnterGameEnabled());
  EXPECT_EQ(Profile("tarn.ini", "Setup", "ServerAddr"), "<missing>");
}

TEST_F(ServerChoiceTest, WithoutASavedServerTheFirstNamedServerIsChosenAndSaved) {
  // The first server has an empty name and is passed over, so sid 2 is the first named one.
  StartWith(List(Area(Server("1", "", 1) + Server("2", "Named", 2))));
  EXPECT_EQ(ServerBtnText(), "Named");
  EXPECT_EQ(Profile("tarn.ini", "Setup", "ServerSid"), "2");
  EXPECT_EQ(Profile("tarn.ini", "Setup", "ChargeUrl"), "127.0.0.9");
}

TEST_F(ServerChoiceTest, AServerWithoutSidIsShownButNeverACompleteChoice) {
  StartWith(List(Area(Server("", "NoSid", 1))));
  EXPECT_EQ(ServerBtnText(), "");  // an incomplete choice empties the button
  EXPECT_FALSE(EnterGameEnabled());
  EXPECT_EQ(Profile("tarn.ini", "Setup", "ServerAddr"), "<missing>");
}

TEST_F(ServerChoiceTest, PopupGrowsUpToFiveRowsAndKeepsItsBottomEdge) {
  std::string eight, two;
  // Eight servers go in the first area and two in the second. The popup keeps all eight rows, but
  // its height grows only to five rows' worth.
  for (int i = 0; i < 8; ++i) eight += Server(std::to_string(i), "S" + std::to_string(i), i);
  for (int i = 0; i < 2; ++i) two += Server("t" + std::to_string(i), "T" + std::to_string(i), i);
  StartWith(List(Area(eight) + Area(two) + Area("")));
  // The expected lower edge is fixed relative to the frame: its top, plus the update window's
  // offset, plus 46, for both row counts.
  const int bottom = frame->GetWindowRect().top + frame->offsets.updateOffset.y + 46;
  EXPECT_EQ(Popup().list->GetCount(), 8);
  EXPECT_EQ(Popup().GetClientRect().Height(), 139);
  EXPECT_EQ(Popup().GetWindowRect().bottom, bottom);
  ASSERT_TRUE(kit::headless::ClickControl(Update(), "DServer"));
  EXPECT_EQ(Popup().list->GetCount(), 2);
  EXPECT_EQ(Popup().GetClientRect().Height(), 58);
  EXPECT_EQ(Popup().GetWindowRect().bottom, bottom);
}

TEST_F(ServerChoiceTest, TheListedTabDoesNotRebuildTheRows) {
  StartWith(List(Area(Server("1", "A", 1) + Server("2", "B", 2)) + Area("") + Area("")));
  kit::Control* first = Popup().list->GetItemAt(0);
  ASSERT_TRUE(kit::headless::ClickControl(Update(), "FirstServer"));
  // The same pointer shows the rows were kept, not rebuilt, when the tab already listed is clicked
  // again.
  EXPECT_EQ(Popup().list->GetItemAt(0), first);
}

TEST_F(ServerChoiceTest, PressingARowSavesTheChoiceAndClosesThePopup) {
  StartWith(List(Area(Server("1", "A", 1) + Server("2", "B", 2))));
  ASSERT_TRUE(kit::headless::ClickControl(Update(), "ServerBtn"));
  ASSERT_TRUE(Popup().IsVisible());
  ASSERT_TRUE(Update().serverBtn->IsSelected());
  // The row's button-down handler saves before the row's own click closes the popup.
  Popup().list->GetItemAt(1)->Events() += [this](const kit::ControlEvent& e) {
    if (e.type == kit::kEventButtonDown) savedWhilePopupOpen = Profile("tarn.ini", "Setup", "ServerSid");
    return true;
  };
  const kit::Point row = Popup().ClientToScreen(Popup().list->GetItemAt(1)->GetPos().Center());
  ASSERT_TRUE(kit::headless::ClickAt(row));
  EXPECT_EQ(savedWhilePopupOpen, "2");
  EXPECT_FALSE(Popup().IsVisible());
  EXPECT_FALSE(Update().serverBtn->IsSelected());
  EXPECT_EQ(ServerBtnText(), "B");
  EXPECT_TRUE(EnterGameEnabled());
  EXPECT_EQ(Profile("tarn.ini", "Setup", "ServerPort"), "2");
}

// With the popup open, a tab lists its own area there: the popup stays open, keeps its lower edge above
// ServerBtn, and a row pressed there is the choice.
TEST_F(ServerChoiceTest, ATabListsItsAreaInTheOpenPopup) {
  StartWith(List(Area(Server("101", "A1", 1) + Server("102", "A2", 2)) + Area(Server("201", "B1", 3)) +
                 Area(Server("301", "C1", 4) + Server("302", "C2", 5) + Server("303", "C3", 6))));
  ASSERT_TRUE(kit::headless::ClickControl(Update(), "ServerBtn"));
  ASSERT_TRUE(Popup().IsVisible());
  const int bottom = Popup().GetWindowRect().bottom;
  // Each step clicks a tab and expects exactly that area's rows. WServer is visited twice to show
  // that switching back gives the same list.
  const struct {
    const char* tab;
    std::vector<std::string> rows;
  } kTabs[] = {{"DServer", {"B1"}},
               {"WServer", {"C1", "C2", "C3"}},
               {"FirstServer", {"A1", "A2"}},
               {"WServer", {"C1", "C2", "C3"}}};
  for (const auto& t : kTabs) {
    SCOPED_TRACE(t.tab);
    ASSERT_TRUE(kit::headless::ClickControl(Update(), t.tab));
    EXPECT_TRUE(Popup().IsVisible());
    EXPECT_TRUE(Update().serverBtn->IsSelected());
    EXPECT_EQ(Rows(), t.rows);
    // The popup's bottom edge must stay where it opened, whether the tab lists one row or three.
    EXPECT_EQ(Popup().GetWindowRect().bottom, bottom);
  }
  ASSERT_TRUE(PressRow("C2"));
  EXPECT_FALSE(Popup().IsVisible());
  EXPECT_EQ(ServerBtnText(), "C2");
  EXPECT_EQ(Profile("tarn.ini", "Setup", "ServerSid"), "302");
}

// The chosen server's row has the selected look whenever its area is listed: when the popup opens on the
// remembered server, and after a press, also in a popup opened again; other areas mark nothing.
TEST_F(ServerChoiceTest, TheChosenServerIsMarkedWhereItsAreaIsListed) {
  StartWith(List(Area(Server("101", "A1", 1) + Server("102", "A2", 2)) +
                 Area(Server("201", "B1", 3) + Server("202", "B2", 4)) + Area("")),
            "ServerSid=102\r\n");
  ASSERT_TRUE(kit::headless::ClickControl(Update(), "ServerBtn"));
  EXPECT_EQ(MarkedRow(), "A2");
  // No server in area two is chosen yet, so no row there is marked.
  ASSERT_TRUE(kit::headless::ClickControl(Update(), "DServer"));
  EXPECT_EQ(MarkedRow(), "");
  ASSERT_TRUE(PressRow("B1"));
  ASSERT_FALSE(Popup().IsVisible());
  ASSERT_TRUE(kit::headless::ClickControl(Update(), "ServerBtn"));
  EXPECT_EQ(MarkedRow(), "B1");
  ASSERT_TRUE(kit::headless::ClickControl(Update(), "FirstServer"));
  EXPECT_EQ(MarkedRow(), "");  // A2 is no longer the choice
  ASSERT_TRUE(kit::headless::ClickControl(Update(), "DServer"));
  EXPECT_EQ(MarkedRow(), "B1");
}

TEST_F(ServerChoiceTest, AClickElsewhereClosesThePopupFirst) {
  StartWith(List(Area(Server("1", "A", 1))));
  ASSERT_TRUE(kit::headless::ClickControl(Update(), "ServerBtn"));
  ASSERT_TRUE(Popup().IsVisible());
  // MinBtn belongs to the frame, outside the popup. Clicking it closes the popup and unselects
  // ServerBtn.
  ASSERT_TRUE(kit::headless::ClickControl(*frame, "MinBtn"));
  EXPECT_FALSE(Popup().IsVisible());
  EXPECT_FALSE(Update().serverBtn->IsSelected());
}

TEST_F(ServerChoiceTest, AListWithFewerThanThreeAreasHasEmptyTabs) {
  StartWith(List(Area(Server("1", "A", 1))));
  // Only one area was listed, so the third tab's list is empty, while the first tab still holds
  // its one row.
  ASSERT_TRUE(kit::headless::ClickControl(Update(), "WServer"));
  EXPECT_EQ(Popup().list->GetCount(), 0);
  ASSERT_TRUE(kit::headless::ClickControl(Update(), "DServer"));
  ASSERT_TRUE(kit::headless::ClickControl(Update(), "FirstServer"));
  EXPECT_EQ(Popup().list->GetCount(), 1);
}

TEST_F(ServerChoiceTest, DownloadedListReplacesTheKeptOneOnTheUiThread) {
  testing_support::LoopbackServer server;
  server.Serve("/list.xml", List(Area(Server("1", "Fresh", 9)) + Area("") + Area("")));
  StartWith(List(Area(Server("1", "Old", 1))), "ServerListUrl=" + server.Url("/list.xml") + "\r\n");
  EXPECT_EQ(ServerBtnText(), "Fresh");  // the saved sid found again in the new list
  EXPECT_EQ(Profile("tarn.ini", "Setup", "ServerPort"), "9");
  // Exactly one request: the first download succeeded, so no retries ran.
  EXPECT_EQ(server.Requests("/list.xml"), 1);
  EXPECT_NE(RunLog().find("DownLoadServerListFile success!"), std::string::npos);
  EXPECT_FALSE(EnterGameEnabled());  // stays disabled until a row press or the update engine
}

TEST_F(ServerChoiceTest, NoListAnywhereLogsBothErrors) {
  // The URL is loopback port 9, where the test expects no server. No ServerList.xml is kept
  // either, so both the download and the fallback fail.
  Write("tarn.ini", "[Setup]\r\nServerListUrl=http://127.0.0.1:9/none.xml\r\n");
  Start();
  SettleWorkers();
  const std::string log = RunLog();
  EXPECT_NE(log.find("Error: DownLoadServerListFile faiure!"), std::string::npos);
  EXPECT_NE(log.find("Connect to the server list of errors!"), std::string::npos);
  EXPECT_FALSE(EnterGameEnabled());
}
