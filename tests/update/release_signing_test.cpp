// The operator's side of signed releases, through the real tarn-mkpatch: release keys, the digests and
// sizes every published document pins, the manifest's serial and expiry, and the detached signatures
// that launchers with update keys check.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <wx/xml/xml.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>

#include "common/trust/digest_stream.h"
#include "common/trust/signature.h"
#include "support/temp_dir.h"
#include "tools/mkpatch/manifest.h"

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

constexpr trust::DocumentKind kEveryKind[] = {trust::DocumentKind::kManifest, trust::DocumentKind::kList,
                                              trust::DocumentKind::kServers};

std::string Quote(const std::string& s) {
  return "'" + s + "'";
}

std::string Attribute(const wxXmlNode* node, const char* name) {
  return node->GetAttribute(name).utf8_string();
}

// Every element below node (node included) for which match holds, in document order.
void Collect(wxXmlNode* node, const std::function<bool(const wxXmlNode*)>& match,
             std::vector<wxXmlNode*>* found) {
  for (; node; node = node->GetNext()) {
    if (node->GetType() != wxXML_ELEMENT_NODE) continue;
    if (match(node)) found->push_back(node);
    Collect(node->GetChildren(), match, found);
  }
}

std::vector<wxXmlNode*> ElementsNamed(const wxXmlDocument& document, const std::vector<wxString>& names) {
  std::vector<wxXmlNode*> found;
  Collect(
      document.GetRoot(),
      [&](const wxXmlNode* n) { return std::find(names.begin(), names.end(), n->GetName()) != names.end(); },
      &found);
  return found;
}

// Every file below folder with its bytes: what a refusal must leave as it was.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    if (e.is_regular_file()) files[e.path().string()] = ReadFile(e.path().string());
  }
  return files;
}

class SignedReleaseTest : public ::testing::Test {
 protected:
  struct Run {
    int status = -1;
    std::string out;  // standard output
  };

  // Runs a tool of the build; shellPrefix runs before it in the same shell.
  Run Tool(const std::string& tool, const std::string& arguments, const std::string& shellPrefix = "") {
    const std::string out = temp_ / "tool.out";
    // Made afresh by the shell each time: a umask of an earlier run may have left it read-only.
    fs::remove(out);
    const std::string command = shellPrefix + Quote(std::string(TARN_OUT_DIR) + "/" + tool) + " " +
                                arguments + " >" + Quote(out) + " 2>/dev/null";
    const int status = std::system(command.c_str());
    Run run;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = ReadFile(out);
    return run;
  }
  Run Mkpatch(const std::string& arguments, const std::string& shellPrefix = "") {
    return Tool("tarn-mkpatch", arguments, shellPrefix);
  }

  std::string Server() const { return temp_ / "server/"; }
  std::string ManifestPath() const { return Server() + "patch.xml"; }

  // Writes the packages (name -> bytes) and publishes them as kind and version.
  int Publish(const std::string& kindAndVersion, const std::map<std::string, std::string>& packages,
              const std::string& options = "") {
    std::string arguments = "manifest " + Quote(Server()) + " " + kindAndVersion;
    fs::create_directories(temp_ / "packages");
    for (const auto& [name, bytes] : packages) {
      WriteFile(temp_ / ("packages/" + name), bytes);
      arguments += " " + Quote(temp_ / ("packages/" + name));
    }
    return Mkpatch(arguments + " " + options).status;
  }

  // A new release key in the temp folder, by tarn-mkpatch keygen; its public key as printed.
  trust::PublicKey MakeKey(const std::string& name) {
    const Run run = Mkpatch("keygen " + Quote(temp_ / name));
    EXPECT_EQ(run.status, 0);
    const std::optional<trust::PublicKey> key = trust::ParsePublicKey(run.out);
    EXPECT_TRUE(key) << run.out;
    return key.value_or(trust::PublicKey{});
  }

  wxXmlDocument Load(const std::string& path) {
    wxXmlDocument document;
    EXPECT_TRUE(document.Load(wxString::FromUTF8(path))) << path;
    return document;
  }

  std::string RootAttribute(const char* name) {
    const wxXmlDocument manifest = Load(ManifestPath());
    return manifest.GetRoot() ? Attribute(manifest.GetRoot(), name) : std::string();
  }

  // True when document.sig is key's signature of document's bytes as kind.
  static bool Signed(const trust::PublicKey& key, trust::DocumentKind kind, const std::string& document) {
    return trust::VerifySignature(key, kind, ReadFile(document), ReadFile(document + ".sig"));
  }

  TempDir temp_;
};

TEST_F(SignedReleaseTest, KeygenWritesAnOwnerOnlyKeyThatSignsForThePrintedPublicKey) {
  // The umask must not decide who can read a private key.
  for (const char* umask : {"umask 022; ", "umask 0277; ", "umask 0; "}) {
    SCOPED_TRACE(umask);
    const std::string path = temp_ / "release.pem";
    fs::remove(path);
    const Run run = Mkpatch("keygen " + Quote(path), umask);
    ASSERT_EQ(run.status, 0);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    const std::string pem = ReadFile(path);
    EXPECT_EQ(pem.rfind("-----BEGIN PRIVATE KEY-----", 0), 0u);
    const std::optional<trust::PublicKey> printed = trust::ParsePublicKey(run.out);
    ASSERT_TRUE(printed) << run.out;
    EXPECT_EQ(run.out.back(), '\n');
    const std::optional<std::string> signature =
        trust::SignDocument(pem, trust::DocumentKind::kManifest, "<patchinfo/>");
    ASSERT_TRUE(signature);
    EXPECT_TRUE(trust::VerifySignature(*printed, trust::DocumentKind::kManifest, "<patchinfo/>", *signature));
    // The line can be made again from the key file, for a new launcher package.
    EXPECT_EQ(Mkpatch("public-key " + Quote(path)).out, run.out);
  }
}

TEST_F(SignedReleaseTest, KeygenNeverReplacesAFile) {
  const std::string key = temp_ / "release.pem";
  MakeKey("release.pem");
  const std::string before = ReadFile(key);
  const Run again = Mkpatch("keygen " + Quote(key));
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.out, "");
  EXPECT_EQ(ReadFile(key), before);

  // Nor does it follow a link planted where the key should go.
  fs::create_symlink(temp_ / "elsewhere.pem", temp_ / "planted.pem");
  EXPECT_EQ(Mkpatch("keygen " + Quote(temp_ / "planted.pem")).status, 1);
  EXPECT_FALSE(fs::exists(temp_ / "elsewhere.pem"));

  EXPECT_EQ(Mkpatch("keygen " + Quote(temp_ / "no-such-folder/release.pem")).status, 1);
  EXPECT_EQ(Mkpatch("keygen").status, 2);
}

TEST_F(SignedReleaseTest, PublishedDocumentsPinEveryFileAndListByTheBytesServed) {
  const std::string base = "http://127.0.0.1:8080/srv/";
  ASSERT_EQ(Publish("patch 1.1", {{"1.1.upd", "abc"}}), 0);
  EXPECT_EQ(RootAttribute("serial"), "1");
  ASSERT_EQ(Publish("patch 1.2", {{"1.2.upd", "12345"}, {"1.2-indexes.tre", ""}}, "--list-base-url " + base),
            0);
  EXPECT_EQ(RootAttribute("serial"), "2");
  ASSERT_EQ(Publish("launcher 2.0", {{"L.upd", "launcher"}}, "--list-base-url " + base), 0);
  EXPECT_EQ(RootAttribute("serial"), "3");

  std::vector<std::string> documents = {ManifestPath()};
  for (const char* list : {"client/1.1/files.xml", "client/1.2/files.xml", "launcher/2.0/files.xml"})
    documents.push_back(Server() + list);
  int files = 0;
  int lists = 0;
  for (const std::string& path : documents) {
    SCOPED_TRACE(path);
    const wxXmlDocument document = Load(path);
    for (const wxXmlNode* file : ElementsNamed(document, {"item", "filedetails"})) {
      const std::string served = Server() + Attribute(file, "url");
      SCOPED_TRACE(served);
      ASSERT_TRUE(fs::is_regular_file(served));
      EXPECT_EQ(Attribute(file, "sha256"), trust::FileSha256Hex(served));
      EXPECT_EQ(Attribute(file, "size"), std::to_string(fs::file_size(served)));
      EXPECT_EQ(Attribute(file, "hash").size(), 32u);  // the MD5 every launcher checks stays
      EXPECT_EQ(Attribute(file, "local"), "temp");
      ++files;
    }
    for (const wxXmlNode* list : ElementsNamed(document, {"files"})) {
      if (list == document.GetRoot()) continue;  // a file list's own root
      const std::string url = Attribute(list, "url");
      ASSERT_EQ(url.rfind(base, 0), 0u) << url;
      EXPECT_EQ(Attribute(list, "sha256"), trust::FileSha256Hex(Server() + url.substr(base.size())));
      ++lists;
    }
  }
  EXPECT_EQ(files, 1 + 1 + 2 + 1);  // 1.1 in the manifest and its list, 1.2's two, the launcher's one
  EXPECT_EQ(lists, 2);

  // A version published again rewrites its list, and the manifest pins the new bytes.
  const std::string list = Server() + "client/1.2/files.xml";
  const std::string oldPin = trust::FileSha256Hex(list);
  ASSERT_EQ(Publish("patch 1.2", {{"1.2.upd", "67890!"}, {"1.2-indexes.tre", ""}}, "--list-base-url " + base),
            0);
  EXPECT_NE(trust::FileSha256Hex(list), oldPin);
  const wxXmlDocument manifest = Load(ManifestPath());
  std::vector<std::string> pins;
  for (const wxXmlNode* entry : ElementsNamed(manifest, {"files"})) {
    if (Attribute(entry, "url") == base + "client/1.2/files.xml") pins.push_back(Attribute(entry, "sha256"));
  }
  EXPECT_EQ(pins, std::vector<std::string>{trust::FileSha256Hex(list)});
  EXPECT_EQ(RootAttribute("serial"), "4");
}

TEST_F(SignedReleaseTest, TheSerialGoesUpWithEveryWriteAndNeverDown) {
  struct Step {
    const char* options;
    int status;
    const char* serialAfter;
  } steps[] = {
      {"", 0, "1"},
      {"", 0, "2"},
      {"--serial 10", 0, "10"},
      {"", 0, "11"},
      {"--serial 5", 1, "11"},
      {"--serial 11", 0, "11"},  // not lower: a launcher that accepted 11 accepts it
      {"--serial 0", 1, "11"},
      {"--serial -12", 1, "11"},
      {"--serial 12x", 1, "11"},
      {"--serial 1000000000000000000", 1, "11"},  // more digits than launchers read
      {"--serial 999999999999999999", 0, "999999999999999999"},
      {"", 1, "999999999999999999"},  // no higher serial that launchers read
  };
  int version = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.options);
    const std::string name = "1." + std::to_string(++version);
    EXPECT_EQ(Publish("patch " + name, {{"p.upd", name}}, step.options), step.status);
    EXPECT_EQ(RootAttribute("serial"), step.serialAfter);
    // A refused write touches nothing: not even the version's folder is made.
    EXPECT_EQ(fs::exists(Server() + "client/" + name), step.status == 0);
  }
}

TEST_F(SignedReleaseTest, AManifestFromBeforeSerialsGetsOneAndKeepsWhatItHad) {
  WriteFile(temp_ / "p.upd", "p");
  fs::create_directories(Server() + "client/0.9");
  WriteFile(Server() + "client/0.9/old.upd", "old");
  const std::string legacy =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<patchinfo owner=\"tarn\"%s>\n"
      "  <patch><version value=\"0.9\"/><filedetails name=\"old.upd\" url=\"client/0.9/old.upd\" "
      "local=\"temp\" "
      "hash=\"149603e6c03516362a8da23f624db945\" size=\"3\"/></patch>\n"
      "</patchinfo>\n";
  struct Case {
    const char* what;
    const char* serialAttribute;
    std::optional<std::uint64_t> requested;
    bool published;
    const char* serialAfter;
  } cases[] = {
      {"no serial yet", "", std::nullopt, true, "1"},
      {"a serial launchers cannot read", " serial=\"seven\"", std::nullopt, false, "seven"},
      {"a serial launchers cannot read, replaced on request", " serial=\"seven\"", 8, true, "8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(ManifestPath(), wxString::Format(wxString::FromUTF8(legacy), c.serialAttribute).utf8_string());
    mkpatch::PublishOptions options;
    options.serial = c.requested;
    std::vector<std::string> notes;
    std::string error;
    EXPECT_EQ(mkpatch::Publish(Server(), mkpatch::EntryKind::kPatch, "1.0", {temp_ / "p.upd"}, options,
                               &notes, &error),
              c.published)
        << error;
    const wxXmlDocument manifest = Load(ManifestPath());
    EXPECT_EQ(Attribute(manifest.GetRoot(), "serial"), c.serialAfter);
    EXPECT_EQ(Attribute(manifest.GetRoot(), "owner"), "tarn");
    if (!c.published) continue;
    EXPECT_EQ(ElementsNamed(manifest, {"patch"}).size(), 2u);
    // The old entry pins nothing, so signed launchers would refuse it: the operator is told.
    const bool told = std::any_of(notes.begin(), notes.end(), [](const std::string& n) {
      return n.find("patch 0.9") != std::string::npos && n.find("sha256") != std::string::npos;
    });
    EXPECT_TRUE(told);
  }
}

TEST_F(SignedReleaseTest, TheExpiryIsSetKeptAndRemovedOnRequest) {
  struct Step {
    const char* options;
    int status;
    const char* expiresAfter;  // empty: none
  } steps[] = {
      {"", 0, ""},
      {"--expires 2027-01-31T00:00:00Z", 0, "2027-01-31T00:00:00Z"},
      {"", 0, "2027-01-31T00:00:00Z"},
      {"--serial 20", 0, "2027-01-31T00:00:00Z"},
      {"--expires 2027-01-31", 1, "2027-01-31T00:00:00Z"},
      {"--expires 2027-01-31T00:00:00", 1, "2027-01-31T00:00:00Z"},
      {"--expires 2030-06-15T12:30:45Z", 0, "2030-06-15T12:30:45Z"},
      {"--expires none", 0, ""},
      {"", 0, ""},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.options);
    EXPECT_EQ(Publish("patch 1.1", {{"p.upd", "p"}}, step.options), step.status);
    const wxXmlDocument manifest = Load(ManifestPath());
    EXPECT_EQ(Attribute(manifest.GetRoot(), "expires"), step.expiresAfter);
  }

  // A time already past is written, since the operator asked, but pointed out.
  mkpatch::PublishOptions options;
  options.expiry = mkpatch::PublishOptions::Expiry::kSet;
  options.expiresAt = *trust::ParseUtcTimestamp("2001-01-01T00:00:00Z");
  std::vector<std::string> notes;
  std::string error;
  WriteFile(temp_ / "q.upd", "q");
  ASSERT_TRUE(mkpatch::Publish(Server(), mkpatch::EntryKind::kPatch, "1.2", {temp_ / "q.upd"}, options,
                               &notes, &error));
  EXPECT_EQ(RootAttribute("expires"), "2001-01-01T00:00:00Z");
  EXPECT_TRUE(std::any_of(notes.begin(), notes.end(),
                          [](const std::string& n) { return n.find("expired") != std::string::npos; }));
}

TEST_F(SignedReleaseTest, ASignedPublishSignsTheManifestAndEachListForTheirKindOnly) {
  const trust::PublicKey key = MakeKey("release.pem");
  const std::string sign = "--sign " + Quote(temp_ / "release.pem");
  ASSERT_EQ(Publish("patch 1.1", {{"1.1.upd", "abc"}}, sign), 0);
  ASSERT_EQ(
      Publish("patch 1.2", {{"1.2.upd", "1"}, {"1.2.tre", "2"}}, sign + " --list-base-url https://x/srv"), 0);

  const struct {
    std::string document;
    trust::DocumentKind kind;
  } signedDocuments[] = {
      {ManifestPath(), trust::DocumentKind::kManifest},
      {Server() + "client/1.1/files.xml", trust::DocumentKind::kList},
      {Server() + "client/1.2/files.xml", trust::DocumentKind::kList},
  };
  for (const auto& d : signedDocuments) {
    for (const trust::DocumentKind kind : kEveryKind) {
      SCOPED_TRACE(d.document + " as " + trust::KindName(kind));
      EXPECT_EQ(Signed(key, kind, d.document), kind == d.kind);
    }
  }
  // Only what was written is signed: packages are pinned by digest, not signed.
  EXPECT_FALSE(fs::exists(Server() + "client/1.1/1.1.upd.sig"));
}

TEST_F(SignedReleaseTest, AnUnsignedWriteRemovesTheSignaturesItInvalidated) {
  const trust::PublicKey key = MakeKey("release.pem");
  const std::string sign = "--sign " + Quote(temp_ / "release.pem");
  ASSERT_EQ(Publish("patch 1.1", {{"1.1.upd", "a"}}, sign), 0);
  ASSERT_EQ(Publish("patch 1.2", {{"1.2.upd", "b"}}, sign), 0);

  ASSERT_EQ(Publish("patch 1.2", {{"1.2.upd", "c"}}), 0);
  EXPECT_FALSE(fs::exists(ManifestPath() + ".sig"));
  EXPECT_FALSE(fs::exists(Server() + "client/1.2/files.xml.sig"));
  // The list this write left alone keeps its signature, which still matches.
  EXPECT_TRUE(Signed(key, trust::DocumentKind::kList, Server() + "client/1.1/files.xml"));

  // Signing afterwards by hand gives the same as --sign would have.
  ASSERT_EQ(Mkpatch("sign " + Quote(temp_ / "release.pem") + " manifest " + Quote(ManifestPath())).status, 0);
  EXPECT_TRUE(Signed(key, trust::DocumentKind::kManifest, ManifestPath()));
}

TEST_F(SignedReleaseTest, SignSignsDocumentsMadeElsewhereForTheKindNamed) {
  const trust::PublicKey key = MakeKey("release.pem");
  const std::string keyFile = Quote(temp_ / "release.pem");
  WriteFile(temp_ / "ServerList.plain.xml", "<tarn><area pid=\"1\" name=\"一区\"/></tarn>\n");
  ASSERT_EQ(Tool("tarn-scramble",
                 "scramble " + Quote(temp_ / "ServerList.plain.xml") + " " + Quote(temp_ / "ServerList.xml"))
                .status,
            0);
  WriteFile(temp_ / "files.xml", "<files>\r\n</files>");
  WriteFile(temp_ / "patch.xml", "<patchinfo serial=\"3\"/>");
  WriteFile(temp_ / "empty.xml", "");
  const struct {
    const char* kind;
    std::vector<std::string> documents;
    trust::DocumentKind expected;
  } cases[] = {
      {"servers", {temp_ / "ServerList.xml"}, trust::DocumentKind::kServers},
      {"list", {temp_ / "files.xml", temp_ / "empty.xml"}, trust::DocumentKind::kList},
      {"manifest", {temp_ / "patch.xml"}, trust::DocumentKind::kManifest},
  };
  for (const auto& c : cases) {
    std::string arguments = "sign " + keyFile + " " + c.kind;
    for (const std::string& d : c.documents) arguments += " " + Quote(d);
    ASSERT_EQ(Mkpatch(arguments).status, 0) << c.kind;
    for (const std::string& d : c.documents) {
      for (const trust::DocumentKind kind : kEveryKind) {
        SCOPED_TRACE(d + " as " + trust::KindName(kind));
        EXPECT_EQ(Signed(key, kind, d), kind == c.expected);
      }
    }
  }

  WriteFile(temp_ / "not-a-key.pem", "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n");
  WriteFile(temp_ / "other.xml", "<files/>");
  const struct {
    const char* what;
    std::string arguments;
    int status;
  } refusals[] = {
      {"an unknown kind", "sign " + keyFile + " patch " + Quote(temp_ / "other.xml"), 2},
      {"no document", "sign " + keyFile + " list", 2},
      {"a missing document", "sign " + keyFile + " list " + Quote(temp_ / "missing.xml"), 1},
      {"a file that is not a key",
       "sign " + Quote(temp_ / "not-a-key.pem") + " list " + Quote(temp_ / "other.xml"), 1},
      {"a missing key", "sign " + Quote(temp_ / "missing.pem") + " list " + Quote(temp_ / "other.xml"), 1},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(Mkpatch(r.arguments).status, r.status);
    EXPECT_FALSE(fs::exists(temp_ / "other.xml.sig"));
    EXPECT_FALSE(fs::exists(temp_ / "missing.xml.sig"));
  }
}

TEST_F(SignedReleaseTest, ARefusedPublishLeavesTheServedFolderAsItWas) {
  MakeKey("release.pem");
  WriteFile(temp_ / "not-a-key.pem", "just text");
  const std::string sign = "--sign " + Quote(temp_ / "release.pem");
  ASSERT_EQ(Publish("patch 1.1", {{"1.1.upd", "a"}}, sign + " --serial 5"), 0);
  const struct {
    const char* what;
    std::string options;
  } cases[] = {
      {"a key file that holds no key", "--sign " + Quote(temp_ / "not-a-key.pem")},
      {"a missing key file", "--sign " + Quote(temp_ / "missing.pem")},
      {"a lower serial", sign + " --serial 4"},
      {"an expiry in another form", sign + " --expires tomorrow"},
      {"a list address launchers do not fetch", sign + " --list-base-url ftp://127.0.0.1/srv"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto before = Snapshot(Server());
    EXPECT_EQ(Publish("patch 1.1", {{"1.1.upd", "changed"}}, c.options), 1);
    EXPECT_EQ(Snapshot(Server()), before);
  }
}

}  // namespace
