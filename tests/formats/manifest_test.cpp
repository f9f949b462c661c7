/*
 * Checks the readers and writers for the update manifest and the file list in formats against
 * small XML documents loaded with LoadBoundedXml. Readers are compared through Seen, which
 * flattens an entry to one space-separated line, so an empty field shows as two spaces side by
 * side. Table cases give each input together with what each reader should take from it: an entry's
 * children, the announced versions, the base entry's kind, and the library, release and list
 * entries. The last test writes a manifest and a file list, compares their exact bytes, then reads
 * the manifest back through the same readers.
 */
#include "common/formats/manifest.h"

#include <gtest/gtest.h>

#include <string>

#include "common/xml/bounded_xml.h"

namespace {

// utf8_string gives UTF-8 bytes, so expected strings that contain ü compare as plain std::string.
std::string Utf8(const wxString& text) {
  return text.utf8_string();
}

// An entry as a reader saw it: "version url sha256 details", with "-" for no details.
std::string Seen(const formats::PatchEntry& entry) {
  // A missing details child prints as -, and otherwise its name attribute is printed, so the last
  // field shows which filedetails child a reader kept.
  return Utf8(entry.version + " " + entry.url + " " + entry.listSha256 + " " +
              (entry.details ? entry.details->GetAttribute("name") : wxString("-")));
}

// The manifest whose root holds body.
struct Manifest {
  explicit Manifest(const std::string& body) {
    // Wrapping the body in an m root lets a case give several top-level entries, and loaded
    // records whether parsing succeeded.
    loaded = xmlsafe::LoadBoundedXml("<m>" + body + "</m>", document);
  }
  const wxXmlNode* root() const { return document.GetRoot(); }
  const wxXmlNode* first() const { return formats::FirstElement(root()); }
  xmlsafe::XmlDocument document;
  bool loaded = false;
};

// The update pass reads an entry's children in any case, a launcher's catch-up and repair read
// "version" and "files" exactly; both take the last of a repeated child and only element children.
TEST(ManifestFormat, EntryChildrenMatchByPlaceAndTheLastCounts) {
  // Take the second case: ReadEntry matches VERSION and Files in any case and gives 1, a, an empty
  // sha256 and d. ReadLauncherEntry ignores both and keeps only the FileDetails name, giving three
  // blanks and d. In the fourth case, version then Version gives 2 to the update pass but 1 to the
  // catch-up, which sees only the lower-case child.
  struct Case {
    const char* entry;
    const char* updatePass;
    const char* launcherCatchUp;
  } cases[] = {
      {"<patch><version value='1'/><files url='a' sha256='s'/></patch>", "1 a s -", "1 a s -"},
      {"<patch><VERSION value='1'/><Files url='a'/><FileDetails name='d'/></patch>", "1 a  d", "   d"},
      {"<patch><version value='1'/><version value='2'/><files url='a'/><files url='b'/>"
       "<filedetails name='x'/><filedetails name='y'/></patch>",
       "2 b  y", "2 b  y"},
      {"<patch><version value='1'/><Version value='2'/></patch>", "2   -", "1   -"},
      {"<patch><files url='a' sha256='s'/><files url='b'/></patch>", " b  -", " b  -"},
      {"<patch> text <!-- <version value='9'/> --><version value='1'/> tail </patch>", "1   -", "1   -"},
      {"<patch><x><version value='1'/></x></patch>", "   -", "   -"},
  };
  for (const Case& c : cases) {
    const Manifest manifest(c.entry);
    // ASSERT ends the test on a document that failed to parse, so no reader runs on an empty root.
    ASSERT_TRUE(manifest.loaded) << c.entry;
    EXPECT_EQ(Seen(formats::ReadEntry(manifest.first())), c.updatePass) << c.entry;
    EXPECT_EQ(Seen(formats::ReadLauncherEntry(manifest.first())), c.launcherCatchUp) << c.entry;
  }
}

// What the manifest announces: of each entry its first "version" child, exact in "patch" and in any
// case in "Launcherpatch"; a later entry replaces an earlier one, and none leaves the value as it was.
TEST(ManifestFormat, AnnouncedVersionsTakeEachEntrysFirstVersion) {
  // Both outputs start as before, so an expected before means ReadAnnouncedVersions left that
  // output untouched. In the first case, PATCH is skipped, patch sets 2.1, and the later patch
  // whose only child is Version sets nothing. In the third case, a first version child without a
  // value yields nothing, even though the next child has one.
  struct Case {
    const char* body;
    const char* patch;
    const char* launcher;
  } cases[] = {
      {"<PATCH><version value='2.0'/></PATCH><patch><version value='2.1'/></patch>"
       "<patch><Version value='9'/></patch><LAUNCHERPATCH><VERSION value='3.0'/></LAUNCHERPATCH>",
       "2.1", "3.0"},
      {"<patch><version value='1'/><version value='2'/></patch>", "1", "before"},
      {"<patch><version/><version value='2'/></patch><Launcherpatch><version/></Launcherpatch>", "before",
       "before"},
      {"<other><version value='5'/></other>", "before", "before"},
  };
  for (const Case& c : cases) {
    const Manifest manifest(c.body);
    wxString patch = "before", launcher = "before";
    formats::ReadAnnouncedVersions(manifest.root(), &patch, &launcher);
    EXPECT_EQ(Utf8(patch), c.patch) << c.body;
    EXPECT_EQ(Utf8(launcher), c.launcher) << c.body;
  }
}

// Upper-case BASE, or any other element first, gives kNoBase. A Files child, an unknown first
// child, or no child at all gives kNeither and leaves content empty, even when a files child
// follows. Text and comments before base are passed over.
TEST(ManifestFormat, TheBaseEntryIsOnlyTheRootsFirstElementAndOnlyItsFirstChildCounts) {
  using formats::BaseContent;
  struct Case {
    const char* body;
    BaseContent content;
    const char* seen;
  } cases[] = {
      {"<base><files url='u' sha256='s'/></base>", BaseContent::kFiles, " u s -"},
      {" text <!-- c --><base><FileDetails name='d'/><files url='u'/></base>", BaseContent::kDetails, "   d"},
      {"<BASE><files url='u'/></BASE>", BaseContent::kNoBase, "   -"},
      {"<patch/><base><files url='u'/></base>", BaseContent::kNoBase, "   -"},
      {"<base><Files url='u'/></base>", BaseContent::kNeither, "   -"},
      {"<base><x/><files url='u'/></base>", BaseContent::kNeither, "   -"},
      {"<base/>", BaseContent::kNeither, "   -"},
  };
  for (const Case& c : cases) {
    const Manifest manifest(c.body);
    formats::PatchEntry content;
    EXPECT_EQ(formats::ReadBaseEntry(manifest.root(), &content), c.content) << c.body;
    EXPECT_EQ(Seen(content), c.seen) << c.body;
  }
}

TEST(ManifestFormat, TheLibraryReleaseAndListEntriesAreMatchedExactly) {
  const Manifest manifest(
      "<tidemend hash='1'/><Tidemend hash='2' url='u'/><Tidemend hash='3'/>"
      "<Release version='1' url='a' sha256='s' store='x'/><release version='2' url='b' sha256='s' store='x'/>"
      "<release version='1' url='c' sha256='S' store=''/><release version='2' url='d' sha256='s' store='x'/>"
      "<release version='3' url='' sha256='s' store='x'/><release version='4' url='e' sha256='s'/>");
  // Lower-case tidemend is skipped and the first Tidemend is taken, so hash 2 wins over hash 3;
  // with no size attribute, size stays empty.
  const formats::FileItem library = formats::ReadFileItem(formats::FindLibraryEntry(manifest.root()));
  EXPECT_EQ(library.hash, wxString("2"));
  EXPECT_EQ(library.url, "u");
  EXPECT_FALSE(library.size.has_value());

  // The first release of the version counts, whole or not.
  const auto release = [&](const char* version) {
    const std::optional<formats::ReleaseEntry> entry =
        formats::ReadReleaseEntry(formats::FindReleaseEntry(manifest.root(), version));
    return entry ? Utf8(entry->url + " " + entry->sha256 + " " + entry->store) : std::string("none");
  };
  // Version 1's first lower-case release has an empty store and is still read, leaving a trailing
  // blank. The empty url of version 3 and the missing store of version 4 make ReadReleaseEntry
  // return nothing, and version 5 has no entry at all.
  EXPECT_EQ(release("1"), "c S ");
  EXPECT_EQ(release("2"), "b s x");
  EXPECT_EQ(release("3"), "none");
  EXPECT_EQ(release("4"), "none");
  EXPECT_EQ(release("5"), "none");

  const Manifest list("<item name='a'/><Item name='b'/><Launcherpatch/><LAUNCHERPATCH/><launcherpatch/>");
  std::string items, launchers;
  // NextElement walks sibling elements, and the results show IsListItem matching item exactly
  // while IsLauncherEntry matches any case.
  for (const wxXmlNode* node = list.first(); node; node = formats::NextElement(node)) {
    if (formats::IsListItem(node)) items += Utf8(node->GetName()) + " ";
    if (formats::IsLauncherEntry(node)) launchers += Utf8(node->GetName()) + " ";
  }
  EXPECT_EQ(items, "item ");
  EXPECT_EQ(launchers, "Launcherpatch LAUNCHERPATCH launcherpatch ");
}

// The bytes served are what pins and signatures cover: a manifest and a list as tarn-mkpatch writes
// them, and a rewrite that changes a root attribute where it stands.
TEST(ManifestFormat, WrittenDocumentsHaveTheirExactBytesAndReadBack) {
  formats::FileItem item;
  // A non-ASCII name shows in the written bytes as raw UTF-8 rather than an escape.
  item.name = wxString::FromUTF8("ü.upd");
  item.url = wxString::FromUTF8("client/1.1/ü.upd");
  item.local = "temp";
  item.hash = "md5";
  item.size = "3";
  item.sha256 = "sha";
  // Each item gets its own line, indented by two spaces with attributes in a fixed order, and a
  // repeated item is written twice.
  EXPECT_EQ(formats::FileListBytes({item, item}),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<files>\n"
            "  <item name=\"ü.upd\" url=\"client/1.1/ü.upd\" local=\"temp\" hash=\"md5\" size=\"3\" "
            "sha256=\"sha\"/>\n"
            "  <item name=\"ü.upd\" url=\"client/1.1/ü.upd\" local=\"temp\" hash=\"md5\" size=\"3\" "
            "sha256=\"sha\"/>\n"
            "</files>\n");

  wxXmlDocument document;
  wxXmlNode* root = formats::NewManifestRoot();
  document.SetRoot(root);
  formats::SetSerial(root, 7);
  formats::SetExpiry(root, "2027-01-31T00:00:00Z");
  root->AddChild(formats::NewBaseEntry(formats::NewFilesChild("http://s/base.xml", "b")));
  root->AddChild(formats::NewPatchEntry("1.1", formats::NewFileDetails(item)));
  root->AddChild(formats::NewLauncherEntry("2.0", formats::NewFilesChild("http://s/l.xml", "old")));
  root->AddChild(formats::NewReleaseEntry("1.1", "release/1.1/release.idx", "r", "store/"));
  // Setting the serial a second time changes the value in place, so serial still comes before
  // expires in the bytes.
  formats::SetSerial(root, 8);
  // PinFileList finds the files child whose url matches and replaces its sha256, old becoming l.
  formats::PinFileList(root, "http://s/l.xml", "l");
  EXPECT_EQ(formats::DocumentBytes(document),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<patchinfo serial=\"8\" expires=\"2027-01-31T00:00:00Z\">\n"
            "  <base>\n    <files url=\"http://s/base.xml\" sha256=\"b\"/>\n  </base>\n"
            "  <patch>\n    <version value=\"1.1\"/>\n"
            "    <filedetails name=\"ü.upd\" url=\"client/1.1/ü.upd\" local=\"temp\" hash=\"md5\" size=\"3\" "
            "sha256=\"sha\"/>\n  </patch>\n"
            "  <Launcherpatch>\n    <version value=\"2.0\"/>\n"
            "    <files url=\"http://s/l.xml\" sha256=\"l\"/>\n  </Launcherpatch>\n"
            "  <release version=\"1.1\" url=\"release/1.1/release.idx\" sha256=\"r\" store=\"store/\"/>\n"
            "</patchinfo>\n");

  // What was written reads back through the readers the library uses.
  formats::RemoveExpiry(root);
  xmlsafe::XmlDocument again;
  // The written bytes parse again with the bounded loader, as downloaded manifest bytes are.
  ASSERT_TRUE(xmlsafe::LoadBoundedXml(formats::DocumentBytes(document), again));
  EXPECT_EQ(formats::ReadSerial(again.GetRoot()), wxString("8"));
  EXPECT_FALSE(formats::ReadExpiry(again.GetRoot()).has_value());
  formats::PatchEntry base;
  EXPECT_EQ(formats::ReadBaseEntry(again.GetRoot(), &base), formats::BaseContent::kFiles);
  // The patch entry is the root's second element, straight after base.
  const wxXmlNode* patch = formats::NextElement(formats::FirstElement(again.GetRoot()));
  EXPECT_EQ(Seen(formats::ReadEntry(patch)), "1.1   ü.upd");
  const formats::FileItem details = formats::ReadFileItem(formats::ReadEntry(patch).details);
  // hash and size are optional fields, dereferenced here because the writer set both.
  EXPECT_EQ(Utf8(details.url + " " + details.local + " " + *details.hash + " " + *details.size + " " +
                 details.sha256),
            "client/1.1/ü.upd temp md5 3 sha");
  const wxXmlNode* launcher = formats::NextElement(patch);
  EXPECT_TRUE(formats::IsLauncherEntry(launcher));
  EXPECT_EQ(Seen(formats::ReadLauncherEntry(launcher)), "2.0 http://s/l.xml l -");
  EXPECT_TRUE(formats::ReadReleaseEntry(formats::FindReleaseEntry(again.GetRoot(), "1.1")).has_value());
}

}  // namespace
