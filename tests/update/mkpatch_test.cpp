// tarn-mkpatch against the launcher: packages built from two generated game folders, unpacked with the
// zip reader and applied with the installer, give the new folder; the manifest and file lists carry
// what the patch library reads.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <wx/xml/xml.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <sstream>

#include "common/trust/digest_stream.h"
#include "launcher/update/install_tree.h"
#include "launcher/update/zip_package.h"
#include "support/temp_dir.h"
#include "tools/mkpatch/archive_pair.h"
#include "tools/mkpatch/manifest.h"
#include "tools/mkpatch/release_index.h"

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// Runs the built tool through the shell with its output thrown away and returns its exit status; a
// run that does not end normally (for example, one killed by a signal) returns -1, so it cannot be
// mistaken for the codes 0, 1 and 2 the tests expect.
int Tool(const std::string& arguments) {
  const std::string command = std::string(TARN_OUT_DIR) + "/tarn-mkpatch " + arguments + " >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Single quotes make the shell pass each temp path as one argument whatever characters it holds.
std::string Quote(const std::string& s) {
  return "'" + s + "'";
}

// Each byte comes from the low eight bits of one draw, so a fixed seed gives the same contents on
// every run and the two game versions are reproducible.
std::string Bytes(std::mt19937& random, std::size_t n) {
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(random() & 0xFF);
  return s;
}

// Unpacks a package next to itself, as the launcher does.
std::string Unpack(const std::string& package) {
  // The folder is the package path cut at its last dot: "out/1.1.upd" unpacks into "out/1.1",
  // which the diff test later measures as "1.1/0.dat".
  const std::string folder = package.substr(0, package.rfind('.'));
  auto zip = launcher::ZipPackage::Open(package);
  EXPECT_NE(zip, nullptr) << package;
  if (!zip) return folder;
  // Entry names given to ExtractEntry are taken relative to this base folder, so the base must be
  // set before the loop.
  zip->SetBaseDir(folder);
  launcher::ZipEntryInfo info;
  // Asking for entry -1 is how the count is learned: the index field of the returned info is read
  // as the number of entries, and the loop runs from 0 below it.
  zip->GetEntry(-1, &info);
  const int count = info.index;
  for (int i = 0; i < count; ++i) {
    EXPECT_EQ(zip->GetEntry(i, &info), launcher::kZipOk);
    EXPECT_EQ(zip->ExtractEntry(i, info.name), launcher::kZipOk) << info.name;
  }
  // The zip is closed before the folder is made, so the function returns a folder on disk whether
  // or not it has entries.
  zip->Close();
  fs::create_directories(folder);  // a package without entries unpacks to an empty folder
  return folder;
}

bool Install(const std::string& game, const std::string& package) {
  // A name ending in ".tre" is installed as a tree package: "1.1-indexes.tre" gives true,
  // "1.1.upd" false; a name of exactly four characters never counts.
  const bool tree = package.size() > 4 && package.compare(package.size() - 4, 4, ".tre") == 0;
  const std::string folder = Unpack(package);
  launcher::PackageInstaller installer;
  installer.instanceDir = game;
  // The unpacked folder is passed as both the source and the unpack folder, since Unpack has
  // already put every file there.
  return installer.InstallTree(folder, folder, tree);
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Only the names 0, 1 and 2 with the ending count, compared in lower case: "0.DAT" matches ".dat",
// while "3.dat" does not, so 3.dat and its index are compared as plain files.
bool IsNumbered(const std::string& name, const char* ending) {
  for (const char* n : {"0", "1", "2"}) {
    if (Lower(name) == std::string(n) + ending) return true;
  }
  return false;
}

// The game folder holds every file of expected: plain files byte for byte, and for numbered archive
// pairs every resource read through the index, with its attributes. It holds no other file.
void ExpectSameGame(const std::string& game, const std::string& expected) {
  for (const auto& e : fs::recursive_directory_iterator(expected)) {
    const fs::path rel = fs::relative(e.path(), expected);
    const std::string target = (fs::path(game) / rel).string();
    SCOPED_TRACE(rel.string());
    if (e.is_directory()) {
      EXPECT_TRUE(fs::is_directory(target));
      continue;
    }
    const std::string name = rel.filename().string();
    if (IsNumbered(name, ".dat")) continue;  // read through its index
    if (!IsNumbered(name, ".dat.i")) {
      EXPECT_EQ(ReadFile(target), ReadFile(e.path().string()));
      continue;
    }
    // Cutting the two characters ".i" from the index path gives its data file: "0.dat.i" becomes
    // "0.dat".
    const std::string wantData = e.path().string().substr(0, e.path().string().size() - 2);
    const std::string haveData = target.substr(0, target.size() - 2);
    const auto want = mkpatch::ReadIndex(e.path().string(), mkpatch::kInstalledRecord);
    const auto have = mkpatch::ReadIndex(target, mkpatch::kInstalledRecord);
    ASSERT_TRUE(want && have);
    ASSERT_EQ(have->records.size(), want->records.size());
    // The two data files need not be equal byte for byte; only the bytes each record points to,
    // and the record's attributes, must match.
    const std::string wantBytes = ReadFile(wantData);
    const std::string haveBytes = ReadFile(haveData);
    for (std::size_t k = 0; k < want->records.size(); ++k) {
      EXPECT_TRUE(have->records[k].SameAttributes(want->records[k])) << "record " << k;
      EXPECT_EQ(mkpatch::ResourceBytes(haveBytes, have->records[k]),
                mkpatch::ResourceBytes(wantBytes, want->records[k]))
          << "record " << k;
    }
  }
  // The reverse walk checks regular files only, so an empty folder the game keeps and the new
  // version lacks, such as "oldfolder", passes.
  for (const auto& e : fs::recursive_directory_iterator(game)) {
    if (e.is_regular_file()) {
      EXPECT_TRUE(fs::exists(fs::path(expected) / fs::relative(e.path(), game))) << e.path();
    }
  }
}

// All four folders lie under one temp folder; Old and New lack a trailing slash, so callers add
// "/", while Out and Game end in one.
class MkpatchTest : public ::testing::Test {
 public:
  std::string Old() const { return temp_ / "old"; }
  std::string New() const { return temp_ / "new"; }
  std::string Out() const { return temp_ / "out/"; }
  std::string Game() const { return temp_ / "game/"; }

  // Packs resources (name -> bytes) into dataPath and its index.
  void Pack(const std::string& dataPath, const std::map<std::string, std::string>& resources) {
    // Each call packs from a fresh "res-N" folder, so the first Pack of a test uses res-0, which
    // the read-back test packs again with the tool.
    const std::string folder = temp_ / ("res-" + std::to_string(packs_++));
    fs::create_directories(folder);
    for (const auto& [name, bytes] : resources) WriteFile(folder + "/" + name, bytes);
    fs::create_directories(fs::path(dataPath).parent_path());
    std::string error;
    // A failed ASSERT here ends only Pack, not the calling test.
    ASSERT_TRUE(mkpatch::PackArchive(folder, dataPath, &error)) << error;
  }

  void Write(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    WriteFile(path, bytes);
  }

  // An index whose records have no local data, as index-only files are kept.
  void WriteIndexOnly(const std::string& path, const std::vector<std::uint32_t>& sizes) {
    mkpatch::IndexFile index;
    index.header = mkpatch::DefaultHeader();
    for (std::uint32_t size : sizes) {
      mkpatch::Record r;
      // Records of an index-only file have no local data; attr3 is set from the size so each
      // record carries an attribute that differs with its size.
      r.offset = mkpatch::kNoLocalData;
      r.size = size;
      r.attr3 = size * 3;
      index.records.push_back(r);
    }
    fs::create_directories(fs::path(path).parent_path());
    mkpatch::WriteIndex(path, index, mkpatch::kInstalledRecord);
  }

  // Two versions of a game folder that differ in every way a package can express.
  void MakeVersions() {
    // A fixed seed keeps every generated resource the same from run to run.
    std::mt19937 random(42);
    std::map<std::string, std::string> zero;
    for (int k = 0; k < 10; ++k) zero["r0" + std::to_string(k)] = Bytes(random, 100 + 7 * k);
    std::map<std::string, std::string> one;
    for (int k = 0; k < 5; ++k) one["r" + std::to_string(k)] = Bytes(random, 50 + k);
    std::map<std::string, std::string> three = {{"a", Bytes(random, 40)}, {"b", Bytes(random, 60)}};

    Pack(Old() + "/0.dat", zero);
    Pack(Old() + "/data/1.dat", one);
    Pack(Old() + "/3.dat", three);
    WriteIndexOnly(Old() + "/Map.i", {10, 20, 30, 40});
    Write(Old() + "/a.txt", "old a");
    Write(Old() + "/keep.txt", "same");
    Write(Old() + "/gone.txt", "bye");
    Write(Old() + "/sub/b.txt", "b");
    Write(Old() + "/sub/gone.txt", "bye");
    Write(Old() + "/oldfolder/x.txt", "x");

    zero["r01"] = Bytes(random, 20);                  // smaller: in place
    zero["r03"] = Bytes(random, 400);                 // larger: moved
    zero["r05"] = Bytes(random, zero["r05"].size());  // same size
    zero["r10"] = Bytes(random, 33);                  // new
    zero["r11"] = Bytes(random, 0);                   // new and empty
    // Growing "b" by one byte is the change in 3.dat that makes the diff write its separate
    // indexes package.
    three["b"] = Bytes(random, 61);
    Pack(New() + "/0.dat", zero);
    Pack(New() + "/data/1.dat", one);
    Pack(New() + "/3.dat", three);
    // 2.dat is a numbered pair the old game lacks, and newdir/0.dat a pair inside a folder the old
    // game lacks.
    Pack(New() + "/2.dat", {{"x", Bytes(random, 10)}, {"y", Bytes(random, 11)}});
    Pack(New() + "/newdir/0.dat", {{"n", Bytes(random, 12)}});
    // Map.i gains a fifth record and its second grows from 20 to 25, an index-only change with no
    // data file.
    WriteIndexOnly(New() + "/Map.i", {10, 25, 30, 40, 50});
    Write(New() + "/newdir/readme.txt", "readme");
    Write(New() + "/newdir/deep/f.bin", Bytes(random, 5000));
    fs::create_directories(New() + "/logs");
    // gone.txt, sub/gone.txt and oldfolder/x.txt are absent from the new version, so the diff has
    // to delete them.
    Write(New() + "/a.txt", "new a");
    Write(New() + "/keep.txt", "same");
    Write(New() + "/sub/b.txt", "b");
    Write(New() + "/sub/c.txt", "c");
  }

  TempDir temp_;
  int packs_ = 0;
};

TEST_F(MkpatchTest, ADiffAppliedToTheOldFolderGivesTheNewOne) {
  MakeVersions();
  fs::create_directories(Out());
  ASSERT_EQ(Tool("diff " + Quote(Old()) + " " + Quote(New()) + " " + Quote(Out() + "1.1.upd")), 0);
  // 3.dat.i changed resources that keep local data: only a plain copy can deliver that.
  ASSERT_TRUE(fs::exists(Out() + "1.1-indexes.tre"));

  // The game starts as a copy of the old folder; both packages are then installed into it and it
  // must equal the new one.
  fs::copy(Old(), Game(), fs::copy_options::recursive);
  ASSERT_TRUE(Install(Game(), Out() + "1.1.upd"));
  ASSERT_TRUE(Install(Game(), Out() + "1.1-indexes.tre"));
  ExpectSameGame(Game(), New());
  // del.lst removes files; the folder they were in stays, empty.
  EXPECT_TRUE(fs::is_empty(Game() + "oldfolder"));
  // The partial archive is smaller than the new archive.
  EXPECT_LT(fs::file_size(Out() + "1.1/0.dat"), fs::file_size(New() + "/0.dat"));
}

TEST_F(MkpatchTest, ABasePackageInstallsAFreshClient) {
  MakeVersions();
  fs::create_directories(Out());
  fs::create_directories(Game());
  ASSERT_EQ(Tool("base " + Quote(New()) + " " + Quote(Out() + "base.upd")), 0);
  ASSERT_TRUE(Install(Game(), Out() + "base.upd"));
  // The indexes package is installed only if the tool wrote one, so the test holds either way.
  if (fs::exists(Out() + "base-indexes.tre")) {
    ASSERT_TRUE(Install(Game(), Out() + "base-indexes.tre"));
  }
  ExpectSameGame(Game(), New());
}

TEST_F(MkpatchTest, NoChangeGivesAPackageThatInstallsNothing) {
  MakeVersions();
  fs::create_directories(Out());
  // Diffing the new folder against itself must neither fail nor produce an indexes package.
  ASSERT_EQ(Tool("diff " + Quote(New()) + " " + Quote(New()) + " " + Quote(Out() + "same.upd")), 0);
  EXPECT_FALSE(fs::exists(Out() + "same-indexes.tre"));
  fs::copy(New(), Game(), fs::copy_options::recursive);
  ASSERT_TRUE(Install(Game(), Out() + "same.upd"));
  ExpectSameGame(Game(), New());
}

TEST_F(MkpatchTest, ChangesAPackageCannotExpressAreRefused) {
  // Lambdas that capture nothing convert to plain function pointers, which lets the array hold
  // them.
  struct Case {
    const char* what;
    void (*arrange)(MkpatchTest& t);
  } cases[] = {
      {"an index that shrinks",
       [](MkpatchTest& t) {
         t.Pack(t.Old() + "/0.dat", {{"a", "1"}, {"b", "2"}});
         t.Pack(t.New() + "/0.dat", {{"a", "1"}});
       }},
      {"a game file named del.lst",
       [](MkpatchTest& t) {
         t.Write(t.Old() + "/x", "x");
         t.Write(t.New() + "/Del.lst", "x");
       }},
      {"a numbered data file without index",
       [](MkpatchTest& t) {
         t.Write(t.Old() + "/x", "x");
         t.Write(t.New() + "/1.dat", "x");
       }},
      {"a file that becomes a folder",
       [](MkpatchTest& t) {
         t.Write(t.Old() + "/thing", "x");
         t.Write(t.New() + "/thing/inside", "x");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both folders are removed before each case, so every case starts from empty folders and only
    // the files it writes.
    fs::remove_all(Old());
    fs::remove_all(New());
    c.arrange(*this);
    // Each change must be refused with exit status 1, not with 2.
    EXPECT_EQ(Tool("diff " + Quote(Old()) + " " + Quote(New()) + " " + Quote(temp_ / "x.upd")), 1);
  }
}

TEST_F(MkpatchTest, ResourcesCanBeReadBackThroughTheIndex) {
  Pack(temp_ / "pair/0.dat", {{"a", "alpha"}, {"b", "beta"}});
  // Record 1 is the second resource, "beta"; record 2 is past the end of a two-record index, so
  // that read exits with 1.
  ASSERT_EQ(Tool("read " + Quote(temp_ / "pair/0.dat") + " 1 " + Quote(temp_ / "b.out")), 0);
  EXPECT_EQ(ReadFile(temp_ / "b.out"), "beta");
  EXPECT_EQ(Tool("read " + Quote(temp_ / "pair/0.dat") + " 2 " + Quote(temp_ / "c.out")), 1);
  // res-0 is the folder the Pack above used, and packing it again gives the resources one after
  // another.
  ASSERT_EQ(Tool("pack " + Quote(temp_ / "res-0") + " " + Quote(temp_ / "again.dat")), 0);
  EXPECT_EQ(ReadFile(temp_ / "again.dat"), "alphabeta");
  EXPECT_EQ(Tool("list " + Quote(temp_ / "again.dat")), 0);
  // No command, or a diff with one argument, exits with 2.
  EXPECT_EQ(Tool(""), 2);
  EXPECT_EQ(Tool("diff only-one"), 2);
}

TEST_F(MkpatchTest, ALauncherPackageHasTheUpdaterAtItsTop) {
  Write(temp_ / "launcher/launcher", "program");
  Write(temp_ / "launcher/skin/bt.dat", "skin");
  // Without launcherupdate.exe at the folder's top the tool refuses with 1.
  EXPECT_EQ(Tool("launcher " + Quote(temp_ / "launcher") + " " + Quote(temp_ / "L.upd")), 1);
  Write(temp_ / "launcher/launcherupdate.exe", "updater");
  ASSERT_EQ(Tool("launcher " + Quote(temp_ / "launcher") + " " + Quote(temp_ / "L.upd")), 0);
  const std::string folder = Unpack(temp_ / "L.upd");
  EXPECT_EQ(ReadFile(folder + "/launcherupdate.exe"), "updater");
  EXPECT_EQ(ReadFile(folder + "/skin/bt.dat"), "skin");
}

// The children of the manifest's root, by element name, with their first attribute values.
std::vector<std::string> Entries(const wxXmlDocument& doc) {
  // Each line holds the child's name and then, for each grandchild, its name and its "value"
  // attribute, or its "url" when it has no "value".
  std::vector<std::string> out;
  for (wxXmlNode* c = doc.GetRoot()->GetChildren(); c; c = c->GetNext()) {
    std::string line = c->GetName().utf8_string();
    for (wxXmlNode* d = c->GetChildren(); d; d = d->GetNext()) {
      line += " " + d->GetName().utf8_string() + "=" +
              d->GetAttribute("value", d->GetAttribute("url")).utf8_string();
    }
    out.push_back(line);
  }
  return out;
}

// Returns the first direct child of that name, or nullptr when there is none.
wxXmlNode* Child(wxXmlNode* node, const char* name) {
  for (wxXmlNode* c = node->GetChildren(); c; c = c->GetNext()) {
    if (c->GetName() == name) return c;
  }
  return nullptr;
}

TEST_F(MkpatchTest, TheManifestNamesPackagesWithDigestsAndRelativeAddresses) {
  const std::string server = temp_ / "server";
  Write(temp_ / "p/1.1.upd", "abc");  // MD5 900150983cd24fb0d6963f7d28e17f72
  Write(temp_ / "p/1.2.upd", "12345");
  Write(temp_ / "p/1.2.tre", "");
  Write(temp_ / "p/L.upd", "launcher");
  Write(temp_ / "p/base.upd", "base");

  ASSERT_EQ(Tool("manifest " + Quote(server) + " patch 1.1 " + Quote(temp_ / "p/1.1.upd")), 0);
  // Two packages need a file list, and a file list an absolute address.
  EXPECT_EQ(Tool("manifest " + Quote(server) + " patch 1.2 " + Quote(temp_ / "p/1.2.upd") + " " +
                 Quote(temp_ / "p/1.2.tre")),
            1);
  ASSERT_EQ(Tool("manifest " + Quote(server) + " patch 1.2 " + Quote(temp_ / "p/1.2.upd") + " " +
                 Quote(temp_ / "p/1.2.tre") + " --list-base-url http://127.0.0.1:8080/srv"),
            0);
  // Two launcher versions are published, but the expected list holds one launcher entry, 2.1.
  ASSERT_EQ(Tool("manifest " + Quote(server) + " launcher 2.0 " + Quote(temp_ / "p/L.upd")), 0);
  ASSERT_EQ(Tool("manifest " + Quote(server) + " launcher 2.1 " + Quote(temp_ / "p/L.upd")), 0);
  ASSERT_EQ(Tool("manifest " + Quote(server) + " base 1.2 " + Quote(temp_ / "p/base.upd")), 0);
  // Publishing a version again replaces its entry in place.
  ASSERT_EQ(Tool("manifest " + Quote(server) + " patch 1.1 " + Quote(temp_ / "p/1.1.upd")), 0);

  wxXmlDocument doc;
  ASSERT_TRUE(doc.Load(wxString::FromUTF8(server + "/patch.xml")));
  // Patch 1.1 keeps its place before 1.2 after it is published again, and base comes first.
  const std::vector<std::string> expected = {
      "base filedetails=base/1.2/base.upd",
      "patch version=1.1 filedetails=client/1.1/1.1.upd",
      "patch version=1.2 files=http://127.0.0.1:8080/srv/client/1.2/files.xml",
      "Launcherpatch version=2.1 filedetails=launcher/2.1/L.upd",
  };
  EXPECT_EQ(Entries(doc), expected);

  // The second child of the root is the patch 1.1 entry, by the expected order above.
  wxXmlNode* details = Child(doc.GetRoot()->GetChildren()->GetNext(), "filedetails");
  ASSERT_NE(details, nullptr);
  EXPECT_EQ(details->GetAttribute("name"), "1.1.upd");
  EXPECT_EQ(details->GetAttribute("local"), "temp");
  EXPECT_EQ(details->GetAttribute("hash"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(details->GetAttribute("size"), "3");
  EXPECT_EQ(ReadFile(server + "/client/1.1/1.1.upd"), "abc");

  wxXmlDocument list;
  ASSERT_TRUE(list.Load(wxString::FromUTF8(server + "/client/1.2/files.xml")));
  std::vector<std::string> items;
  for (wxXmlNode* c = list.GetRoot()->GetChildren(); c; c = c->GetNext()) {
    items.push_back(c->GetName().utf8_string() + " " + c->GetAttribute("name").utf8_string() + " " +
                    c->GetAttribute("url").utf8_string() + " " + c->GetAttribute("size").utf8_string() + " " +
                    c->GetAttribute("hash").utf8_string().substr(0, 8));
  }
  // Only the first eight characters of each hash are kept by the loop above.
  const std::vector<std::string> expectedItems = {"item 1.2.upd client/1.2/1.2.upd 5 827ccb0e",
                                                  "item 1.2.tre client/1.2/1.2.tre 0 d41d8cd9"};
  EXPECT_EQ(items, expectedItems);
}

TEST_F(MkpatchTest, AVersionThatSortsBeforeTheLastIsPointedOut) {
  const std::string server = temp_ / "server";
  Write(temp_ / "p.upd", "x");
  std::vector<std::string> notes;
  std::string error;
  mkpatch::PublishOptions options;
  ASSERT_TRUE(mkpatch::Publish(server, mkpatch::EntryKind::kPatch, "1.9", {temp_ / "p.upd"}, options, &notes,
                               &error));
  EXPECT_TRUE(notes.empty());
  // Publishing 1.10 after 1.9 still succeeds, but leaves one note, since under Publish's ordering
  // 1.10 comes before the last version.
  ASSERT_TRUE(mkpatch::Publish(server, mkpatch::EntryKind::kPatch, "1.10", {temp_ / "p.upd"}, options, &notes,
                               &error));
  ASSERT_EQ(notes.size(), 1u);
  // A local folder that leads out of its place makes Publish fail.
  options.local = "../outside";
  EXPECT_FALSE(mkpatch::Publish(server, mkpatch::EntryKind::kPatch, "2.0", {temp_ / "p.upd"}, options, &notes,
                                &error));
}

}  // namespace

// The release of a folder with several archive pairs: every file and every record in the index, each
// distinct file and record once in the store (a record two pairs share, and a file equal to another,
// are one object), the player's settings left out; a second release shares what it has in common, and the
// manifest names each release once.
TEST_F(MkpatchTest, AReleaseIndexesEveryFileAndRecordAndStoresEachContentOnce) {
  MakeVersions();
  std::mt19937 random(7);
  const std::string shared = Bytes(random, 77);
  // The 1.dat and 2.dat packed here replace any of that name from MakeVersions; their first
  // resources hold equal bytes.
  Pack(New() + "/1.dat", {{"s", shared}, {"t", Bytes(random, 5)}});
  Pack(New() + "/2.dat", {{"x", shared}, {"y", Bytes(random, 11)}});  // the same bytes as 1.dat's first
  Write(New() + "/sub/copy.txt", "same");                             // the same bytes as keep.txt
  for (const char* own : {"tarn.ini", "version.ini", "resolution.ini", "Do.ini", "web.ini", "run.log"})
    Write(New() + "/" + own, "the player's own");
  const std::string site = temp_ / "site";
  ASSERT_EQ(Tool("release " + Quote(site) + " 2.0 " + Quote(New())), 0);

  const std::string index = ReadFile(site + "/release/2.0/release.idx");
  std::istringstream lines(index);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, formats::kReleaseIndexMagic);
  std::set<std::string> digests;
  std::set<std::string> files;
  int records = 0, pairs = 0;
  // A "file" line holds a digest and then the path as the rest of the line, so paths with spaces
  // are read whole; a "record" line holds a size and a digest or "none"; a "pair" line holds the
  // digest of the index header.
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string kind, a, b, c;
    words >> kind >> a >> b;
    if (kind == "file") {
      std::getline(words >> std::ws, c);
      files.insert(c);
      // Stored objects lie in a subfolder named by the first two characters of their digest.
      EXPECT_EQ(ReadFile(site + "/store/" + b.substr(0, 2) + "/" + b), ReadFile(New() + "/" + c)) << c;
      digests.insert(b);
    } else if (kind == "record") {
      words >> c;
      ++records;
      // A record marked "none" has no object in the store, so neither its digest nor its size is
      // checked.
      if (c != "none") {
        digests.insert(c);
        EXPECT_EQ(fs::file_size(site + "/store/" + c.substr(0, 2) + "/" + c), std::stoul(b));
      }
    } else if (kind == "pair") {
      ++pairs;
      words >> c;
      digests.insert(c);  // the index header
    }
  }
  // 0.dat, data/1.dat, 1.dat, 2.dat, newdir/0.dat; 3.dat is no numbered pair, so its two files are files.
  EXPECT_EQ(pairs, 5);
  // 0.dat has ten records plus the new r10 and r11 (12), data/1.dat five, the re-packed 1.dat and
  // 2.dat two each, and newdir/0.dat one.
  EXPECT_EQ(records, 12 + 5 + 2 + 2 + 1);
  EXPECT_TRUE(files.count("3.dat") && files.count("3.dat.i") && files.count("Map.i") &&
              files.count("sub/copy.txt"));
  for (const char* own : {"tarn.ini", "version.ini", "resolution.ini", "Do.ini", "web.ini", "run.log"})
    EXPECT_FALSE(files.count(own)) << own;
  std::size_t objects = 0;
  for (const auto& e : fs::recursive_directory_iterator(site + "/store"))
    if (e.is_regular_file()) ++objects;
  // Equal contents, like the shared resource and copy.txt, must be stored once, so the store holds
  // exactly one file per distinct digest.
  EXPECT_EQ(objects, digests.size());

  ASSERT_EQ(Tool("release " + Quote(site) + " 1.0 " + Quote(Old())), 0);
  // Releasing 2.0 a second time must not add a second entry for it.
  ASSERT_EQ(Tool("release " + Quote(site) + " 2.0 " + Quote(New())), 0);
  wxXmlDocument manifest;
  ASSERT_TRUE(manifest.Load(site + "/patch.xml"));
  std::map<std::string, int> releases;
  for (wxXmlNode* e = manifest.GetRoot()->GetChildren(); e; e = e->GetNext()) {
    if (e->GetName() != "release") continue;
    ++releases[e->GetAttribute("version").ToStdString()];
    // Each release entry's sha256 must equal the SHA-256 of the file its url names, relative to
    // the site folder.
    EXPECT_EQ(e->GetAttribute("sha256").ToStdString(),
              trust::Sha256Hex(ReadFile(site + "/" + e->GetAttribute("url").ToStdString())));
  }
  EXPECT_EQ(releases, (std::map<std::string, int>{{"1.0", 1}, {"2.0", 1}}));
}
