// Reading layouts: the XML reader, the layout builder, the skin archive, and finding controls.
#include <gtest/gtest.h>
#include <wx/log.h>

#include "kit/kit.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"
#include "test_window.h"

namespace {

using kit_test::kLayout;

// The BOM, the declaration and the comment before the root are all accepted. Single and double
// quotes both delimit values, character and named references are decoded (the hex reference
// becomes its three UTF-8 bytes), and CDATA is kept as raw text.
TEST(XmlDocument, KeepsElementsAndAttributesInDocumentOrder) {
  kit::XmlDocument doc;
  ASSERT_TRUE(
      doc.Parse("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                "<!-- servers -->\n"
                "<tarn>\n"
                "  <area pid=\"1\" name=\"&#x4E1C;&amp;&lt;\">\n"
                "    <server sid='7' name=\"a &quot;b&quot;\" port=\"80\"/>\n"
                "    <server sid=\"8\"><![CDATA[<raw>]]></server>\n"
                "  </area>\n"
                "  <area/>\n"
                "</tarn>\n"))
      << doc.Error();
  const kit::XmlElement* root = doc.Root();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->name, "tarn");
  ASSERT_EQ(root->children.size(), 2u);
  const kit::XmlElement& area = root->children[0];
  ASSERT_EQ(area.attributes.size(), 2u);
  EXPECT_EQ(area.attributes[0].name, "pid");
  EXPECT_EQ(area.attributes[1].value, "\xE4\xB8\x9C&<");
  ASSERT_EQ(area.children.size(), 2u);
  EXPECT_EQ(area.children[0].attributes[0].value, "7");
  // Attribute returns a pointer, which is null when the name is absent.
  EXPECT_EQ(*area.children[0].Attribute("name"), "a \"b\"");
  EXPECT_EQ(area.children[0].Attribute("missing"), nullptr);
  EXPECT_EQ(area.children[1].text, "<raw>");
  EXPECT_TRUE(root->children[1].attributes.empty());
}

TEST(XmlDocument, RefusesWhatIsNotWellFormedAndSaysOnWhichLine) {
  std::string deep;
  for (int i = 0; i < 300; ++i) deep += "<a>\n";
  const struct {
    const char* what;
    std::string text;
    // Zero means only that some error is given; the line is not checked.
    int line;  // of the fault
  } cases[] = {
      {"empty", "", 1},
      {"blank", "  \n", 2},
      {"unclosed", "<a>\n<b></b>", 2},
      {"crossed", "<a>\n<b></a></b>", 2},
      {"two roots", "<a/>\n<b/>", 2},
      {"text after the root", "<a/>x", 1},
      {"text before the root", "x<a/>", 1},
      {"unknown entity", "<a>\n&nbsp;</a>", 2},
      {"bad character reference", "<a>&#0;</a>", 1},
      {"unquoted value", "<a\nb=1/>", 2},
      {"attribute twice", "<a b=\"1\" b=\"2\"/>", 1},
      {"no blank between attributes", "<a b=\"1\"c=\"2\"/>", 1},
      {"< in a value", "<a b=\"<\"/>", 1},
      {"invalid UTF-8", "<a>\n\n\xC3\x28</a>", 3},
      {"overlong UTF-8", "<a>\xC0\xAF</a>", 1},
      {"control byte", std::string("<a>\x01</a>"), 1},
      {"NUL byte", std::string("<a>\0</a>", 8), 1},
      {"unterminated comment", "<a/>\n<!-- x", 2},
      {"scrambled bytes", "\x9c\x13\xfe\x01\x7f<tarn/>", 1},
      // Declared entities would expand, and an external subset lets undeclared ones pass unnoticed.
      {"internal subset", "<!DOCTYPE a [<!ENTITY e \"x\">]>\n<a>&e;</a>", 1},
      {"external subset", "\n<!DOCTYPE a SYSTEM \"a.dtd\">\n<a>&nbsp;</a>", 2},
      {"declared in another encoding", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>", 0},
      {"nested too deeply", deep, 201},
  };
  for (const auto& c : cases) {
    kit::XmlDocument doc;
    EXPECT_FALSE(doc.Parse(c.text)) << c.what;
    // A failed parse leaves no root, even for a case that fails only after part of the document
    // was read.
    EXPECT_EQ(doc.Root(), nullptr) << c.what;
    EXPECT_FALSE(doc.Error().empty()) << c.what;
    if (c.line > 0) {
      EXPECT_NE(doc.Error().find("at line " + std::to_string(c.line)), std::string::npos)
          << c.what << ": " << doc.Error();
    }
  }
}

// EXPECT rather than ASSERT is used before the restore, so the previous log target is always put
// back even when a check fails.
TEST(XmlDocument, KeepsThePlainDocumentTypeAndTheParserQuiet) {
  // The parser's complaints are the document's error, never lines of whatever log is active.
  wxLogBuffer log;
  wxLog* previous = wxLog::SetActiveTarget(&log);
  kit::XmlDocument doc;
  EXPECT_FALSE(doc.Parse("<a><b></a>"));
  EXPECT_EQ(doc.Error(), "mismatched tag at line 1");
  // A DOCTYPE with no subset is accepted, and whitespace-only text inside the root is kept as it
  // stands.
  EXPECT_TRUE(doc.Parse("<!DOCTYPE Window>\n<Window> \n</Window>")) << doc.Error();
  EXPECT_EQ(doc.Root()->text, " \n");
  wxLog::SetActiveTarget(previous);
  EXPECT_TRUE(log.GetBuffer().empty()) << log.GetBuffer();
}

TEST(XmlDocument, LoadsAFileAndReportsAMissingOne) {
  testing_support::TempDir dir;
  testing_support::WriteFile(dir / "list.xml", "<tarn><area/></tarn>");
  kit::XmlDocument doc;
  ASSERT_TRUE(doc.Load(dir / "list.xml"));
  EXPECT_EQ(doc.Root()->children.size(), 1u);
  // A failed Load clears the root left by the earlier successful one.
  EXPECT_FALSE(doc.Load(dir / "missing.xml"));
  EXPECT_EQ(doc.Root(), nullptr);
}

TEST(LayoutBuilder, BuildsTheControlTreeAndTheWindowValues) {
  kit::PaintManager pm;
  kit::LayoutBuilder builder;
  // The window-level values go into pm, not onto the returned control.
  std::unique_ptr<kit::Control> root = builder.CreateFromText(kLayout, pm);
  ASSERT_NE(root, nullptr) << builder.GetError();
  EXPECT_EQ(pm.GetInitSize(), (kit::Size{300, 200}));
  EXPECT_EQ(pm.GetCaptionRect(), (kit::Rect{0, 0, 0, 30}));
  EXPECT_EQ(pm.GetRoundCorner(), (kit::Size{6, 6}));
  EXPECT_EQ(root->GetClass(), "ContainerUI");
  EXPECT_EQ(root->GetBkImage(), "bg.png");
  EXPECT_EQ(root->GetBkColor(), 0xFF101418u);
  // AttachLayout takes ownership of the tree, and the name lookups below search the tree attached
  // to pm.
  ASSERT_TRUE(pm.AttachLayout(std::move(root)));

  const struct {
    const char* name;
    const char* cls;
  } classes[] = {{"CloseBtn", "ButtonUI"}, {"Title", "TextUI"},  {"A", "OptionUI"},
                 {"Bar", "ProgressUI"},    {"rows", "ListUI"},   {"IE", "BrowserUI"},
                 {"Box", "ContainerUI"},   {"Inner", "ButtonUI"}};
  for (const auto& c : classes) {
    kit::Control* control = pm.FindControl(c.name);
    ASSERT_NE(control, nullptr) << c.name;
    EXPECT_EQ(control->GetClass(), c.cls) << c.name;
  }
  kit::Control* close = pm.FindControl("CloseBtn");
  EXPECT_EQ(close->GetFixedXY(), (kit::Point{270, 5}));
  EXPECT_EQ(close->GetFixedWidth(), 20);
  EXPECT_EQ(close->GetFixedHeight(), 20);
  // The position comes from the fixed point and size: 270+20=290 and 5+20=25.
  EXPECT_EQ(close->GetPos(), (kit::Rect{270, 5, 290, 25}));
  EXPECT_EQ(close->GetAttribute("hotimage"), "close_h.png");
  EXPECT_EQ(pm.FindControl("Title")->GetText(), "Hello");
  EXPECT_EQ(pm.FindControl("Inner")->GetParent(), pm.FindControl("Box"));
  EXPECT_EQ(pm.FindControl("nothing"), nullptr);
  // FindControlAs returns null when the named control is of another type.
  EXPECT_EQ(pm.FindControlAs<kit::Progress>("Title"), nullptr);
}

TEST(LayoutBuilder, ReadsTheAttributesOfEachClass) {
  kit::PaintManager pm;
  kit::LayoutBuilder builder;
  // The nullptr check is skipped because a failed build hands null to AttachLayout, which then
  // refuses it.
  pm.AttachLayout(builder.CreateFromText(R"(<Window size="100,100">
      <Text name="t" pos="1,2,3,4" text="x" font="14" bold="true" textcolor="#112233" align="right"
            visible="false" enabled="false"/>
      <Progress name="p" pos="0,0,100,5" value="500" min="100" max="1000"/>
      <List name="l" pos="0,0,100,50" itemheight="20"/>
      <Option name="o1" group="g" selected="true"/>
      <Option name="o2" selected="true" group="g"/>
    </Window>)",
                                         pm));
  kit::Control* text = pm.FindControl("t");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->GetFontSize(), 14);
  EXPECT_TRUE(text->IsBold());
  // A six-digit colour is read as fully opaque: #112233 becomes 0xFF112233.
  EXPECT_EQ(text->GetTextColor(), 0xFF112233u);
  EXPECT_EQ(text->GetAlign(), kit::Align::Right);
  EXPECT_FALSE(text->IsVisible());
  EXPECT_FALSE(text->IsEnabled());
  // The value comes before the range in the layout and still counts.
  auto* progress = pm.FindControlAs<kit::Progress>("p");
  EXPECT_EQ(progress->GetMinValue(), 100);
  EXPECT_EQ(progress->GetMaxValue(), 1000);
  EXPECT_EQ(progress->GetValue(), 500);
  EXPECT_EQ(pm.FindControlAs<kit::List>("l")->GetItemHeight(), 20);
  // Two selected options of one group: the later one keeps the selection.
  EXPECT_FALSE(pm.FindControlAs<kit::Option>("o1")->IsSelected());
  // o2 lists selected before group and still clears o1, so grouping is applied whatever the
  // attribute order.
  EXPECT_TRUE(pm.FindControlAs<kit::Option>("o2")->IsSelected());
}

TEST(LayoutBuilder, RefusesBrokenLayouts) {
  const struct {
    const char* what;
    const char* text;
  } cases[] = {
      {"not XML", "<Window>"},
      {"another root", "<Dialog/>"},
      {"unknown element", "<Window><Slider name=\"s\"/></Window>"},
      {"children in a button", "<Window><Button><Text/></Button></Window>"},
      {"rows in a layout", "<Window><List><Text/></List></Window>"},
  };
  for (const auto& c : cases) {
    kit::PaintManager pm;
    kit::LayoutBuilder builder;
    // Every refusal returns null and leaves a non-empty error.
    EXPECT_EQ(builder.CreateFromText(c.text, pm), nullptr) << c.what;
    EXPECT_FALSE(builder.GetError().empty()) << c.what;
  }
  kit::PaintManager pm;
  // Attaching nothing fails.
  EXPECT_FALSE(pm.AttachLayout(nullptr));
}

TEST(PaintManager, FindsTheTopmostShownControlAtAPoint) {
  kit::PaintManager pm;
  kit::LayoutBuilder builder;
  pm.AttachLayout(builder.CreateFromText(R"(<Window size="200,100">
      <Image name="back" pos="0,0,100,100"/>
      <Button name="front" pos="10,10,20,20"/>
      <Button name="hidden" pos="50,50,20,20" visible="false"/>
      <Container pos="0,80,200,20"><Text name="inside" pos="150,85,20,10"/></Container>
    </Window>)",
                                         pm));
  // A later sibling lies above an earlier one, a hidden control is not there, and where no control
  // is, the root is.
  const struct {
    kit::Point p;
    const char* name;
  } cases[] = {
      {{15, 15}, "front"}, {{5, 5}, "back"}, {{55, 55}, "back"}, {{155, 88}, "inside"}, {{150, 5}, ""}};
  for (const auto& c : cases) {
    kit::Control* found = pm.FindControl(c.p);
    ASSERT_NE(found, nullptr) << c.p.x << "," << c.p.y;
    EXPECT_EQ(found->GetName(), c.name) << c.p.x << "," << c.p.y;
  }
  // A point at the window's size lies past its far edges, so not even the root contains it.
  EXPECT_EQ(pm.FindControl(kit::Point{200, 100}), nullptr);
}

// The resource path and zip name are process-wide settings. TearDown clears both so no later test
// reads from this test's archive or folder.
class SkinArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both settings are made before any test body runs, so every lookup in this fixture resolves
    // against the temporary directory and the bt.dat name.
    kit::SetResourcePath(dir_.path());
    kit::SetResourceZip("bt.dat");
  }
  void TearDown() override {
    kit::SetResourcePath("");
    kit::SetResourceZip("");
  }
  testing_support::TempDir dir_;
};

TEST_F(SkinArchiveTest, ReadsFromTheZipIgnoringCaseAndSeparator) {
  {
    // The builder lives only in this block, so it is destroyed before any resource is read.
    testing_support::ZipBuilder zip(dir_ / "bt.dat");
    zip.Folder("Images/").File("Images/Close_N.png", "PNGDATA").File("main.xml", kLayout);
  }
  testing_support::WriteFile(dir_ / "main.xml", "<Window/>");  // the zip wins over the folder
  // Lookups ignore case and accept backslashes and a leading "./".
  EXPECT_EQ(kit::ReadResource("images\\close_n.png"), "PNGDATA");
  EXPECT_EQ(kit::ReadResource("./Images/Close_N.png"), "PNGDATA");
  EXPECT_EQ(kit::ReadResource("main.xml"), kLayout);
  EXPECT_EQ(kit::ReadResource("missing.png"), std::nullopt);
  // A folder entry in the archive is not a readable resource.
  EXPECT_EQ(kit::ReadResource("Images/"), std::nullopt);

  kit::PaintManager pm;
  kit::LayoutBuilder builder;
  // Create reads the layout through the same resource lookup, so main.xml comes from the archive.
  ASSERT_NE(builder.Create("main.xml", pm), nullptr) << builder.GetError();
  EXPECT_EQ(pm.GetInitSize(), (kit::Size{300, 200}));
  EXPECT_EQ(builder.Create("other.xml", pm), nullptr);
  // The error for a missing layout names the file that was asked for.
  EXPECT_NE(builder.GetError().find("other.xml"), std::string::npos);
}

TEST_F(SkinArchiveTest, FallsBackToTheFolderWithoutTheZip) {
  ASSERT_TRUE(platform::CreateDirs(dir_ / "images"));
  testing_support::WriteFile(dir_ / "images/a.png", "A");
  testing_support::WriteFile(dir_ / "secret", "S");
  // No bt.dat exists under the images folder, so lookups fall back to plain files there.
  kit::SetResourcePath(dir_ / "images");
  EXPECT_EQ(kit::ReadResource("a.png"), "A");
  // Names from a skin never leave the resource folder.
  EXPECT_EQ(kit::ReadResource("../secret"), std::nullopt);
  // Both a relative escape and an absolute path outside the folder are refused.
  EXPECT_EQ(kit::ReadResource(dir_ / "secret"), std::nullopt);
}

// A trailing separator is added to a set path. An empty resource path falls back to the instance
// path, and an empty instance path falls back to the executable's folder.
TEST_F(SkinArchiveTest, PathsEndWithTheSeparator) {
  kit::SetInstancePath("/opt/tarn");
  EXPECT_EQ(kit::GetInstancePath(), "/opt/tarn/");
  kit::SetResourcePath("");
  EXPECT_EQ(kit::GetResourcePath(), "/opt/tarn/");
  kit::SetInstancePath("");
  EXPECT_EQ(kit::GetInstancePath(), platform::ExecutableDir());
}

}  // namespace
