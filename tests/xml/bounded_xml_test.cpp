#include "common/xml/bounded_xml.h"

#include <gtest/gtest.h>

#include <string>

#include "support/temp_dir.h"

using xmlsafe::kMaxXmlDepth;
using xmlsafe::LoadBoundedXml;

namespace {

std::string Nested(int depth, bool closed) {
  std::string xml;
  xml.reserve(static_cast<std::size_t>(depth) * 7);
  for (int i = 0; i < depth; ++i) xml += "<a>";
  if (closed) {
    for (int i = 0; i < depth; ++i) xml += "</a>";
  }
  return xml;
}

TEST(BoundedXmlTest, DepthUpToTheLimitReadsAndBeyondItIsAParseFailure) {
  struct Case {
    std::string xml;
    bool loads;
  } cases[] = {
      {Nested(kMaxXmlDepth, true), true},
      {Nested(kMaxXmlDepth + 1, true), false},
      {Nested(1000000, true), false},   // a million deep, well-formed
      {Nested(1000000, false), false},  // a million deep, never closed
      {"<root><a/><b x='1'/></root>", true},
      {"<root><a></root>", false},
      {"", false},
      {"<?xml version='1.0'?><!-- only a comment -->", false},
  };
  for (const Case& c : cases) {
    xmlsafe::XmlDocument document;
    EXPECT_EQ(LoadBoundedXml(c.xml, document), c.loads) << c.xml.substr(0, 40);
    EXPECT_EQ(document.GetRoot() != nullptr, c.loads) << c.xml.substr(0, 40);
  }
}

TEST(BoundedXmlTest, AFailedLoadKeepsThePreviousDocument) {
  xmlsafe::XmlDocument document;
  ASSERT_TRUE(LoadBoundedXml("<first><item/></first>", document));
  EXPECT_FALSE(LoadBoundedXml(Nested(kMaxXmlDepth + 1, true), document));
  ASSERT_NE(document.GetRoot(), nullptr);
  EXPECT_EQ(document.GetRoot()->GetName(), "first");
  ASSERT_TRUE(LoadBoundedXml("<second/>", document));
  EXPECT_EQ(document.GetRoot()->GetName(), "second");
}

TEST(BoundedXmlTest, FilesOverTheSizeLimitOrMissingDoNotLoad) {
  testing_support::TempDir dir;
  testing_support::WriteFile(dir / "small.xml", "<tarn/>");
  testing_support::WriteFile(dir / "large.xml", "<tarn>" + std::string(5000, ' ') + "</tarn>");
  xmlsafe::XmlDocument document;
  EXPECT_TRUE(xmlsafe::LoadBoundedXmlFile(dir / "small.xml", document, 1000));
  EXPECT_FALSE(xmlsafe::LoadBoundedXmlFile(dir / "large.xml", document, 1000));
  EXPECT_FALSE(xmlsafe::LoadBoundedXmlFile(dir / "missing.xml", document, 1000));
}

// A tree this deep cannot come from a parse any more, but one built in code is freed one node at a
// time all the same; the toolkit's own destructor would run out of stack here.
TEST(BoundedXmlTest, AMillionDeepTreeIsFreedWithoutRecursion) {
  auto* root = new wxXmlNode(wxXML_ELEMENT_NODE, "root");
  wxXmlNode* leaf = root;
  for (int i = 0; i < 1000000; ++i) {
    auto* child = new wxXmlNode(wxXML_ELEMENT_NODE, "a");
    child->AddAttribute("n", "v");
    leaf->AddChild(child);
    leaf = child;
  }
  xmlsafe::XmlDocument document;
  document.SetRoot(root);
  // The document's destructor frees it; reaching the end of the test is the check.
}

}  // namespace
