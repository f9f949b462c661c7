#include "tools/mkpatch/manifest.h"

#include <wx/xml/xml.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <optional>
#include <system_error>

#include "common/formats/manifest.h"
#include "common/trust/digest_stream.h"
#include "common/trust/signature.h"
#include "platform/platform.h"
#include "tools/mkpatch/digest.h"
#include "tools/mkpatch/release_signing.h"

namespace fs = std::filesystem;

namespace mkpatch {
namespace {

std::string BaseName(const std::string& path) {
  std::size_t cut = path.size();
  while (cut > 0 && !platform::IsSep(path[cut - 1])) --cut;
  return path.substr(cut);
}

wxString W(const std::string& s) {
  return wxString::FromUTF8(s);
}

std::string Utf8(const wxString& s) {
  return std::string(s.utf8_str());
}

struct Item {
  std::string name;
  std::string url;
  FileDigests digests;
};

// A served package as the manifest and its list name it, every digest given.
formats::FileItem Published(const Item& item, const std::string& local) {
  formats::FileItem published;
  published.name = W(item.name);
  published.url = W(item.url);
  published.local = W(local);
  published.hash = W(item.digests.md5);
  published.size = wxString::Format("%llu", static_cast<unsigned long long>(item.digests.size));
  published.sha256 = W(item.digests.sha256);
  return published;
}

bool IsWebAddress(std::string url) {
  std::transform(url.begin(), url.end(), url.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
}

// The client version of a "patch" entry: its first "version" child, in any case.
wxString EntryVersion(const wxXmlNode* entry) {
  return formats::FirstVersion(entry, formats::NameMatch::kAnyCase).value_or(wxString());
}

void RemoveEntries(wxXmlNode* root, const std::function<bool(const wxXmlNode*)>& match) {
  for (wxXmlNode* c = root->GetChildren(); c;) {
    wxXmlNode* next = c->GetNext();
    if (c->GetType() == wxXML_ELEMENT_NODE && match(c)) {
      root->RemoveChild(c);
      delete c;
    }
    c = next;
  }
}

// The serial this write gives the manifest whose root is root.
bool NextSerial(const wxXmlNode* root, const std::optional<std::uint64_t>& requested,
                const std::string& manifestPath, std::uint64_t* serial, std::string* error) {
  const std::optional<wxString> text = formats::ReadSerial(root);
  const std::optional<std::uint64_t> current = text ? trust::ParseSerial(Utf8(*text)) : 0;
  if (requested) {
    if (*requested == 0 || *requested > kMaxSerial) {
      *error = "a serial is a whole number from 1 to " + std::to_string(kMaxSerial);
      return false;
    }
    if (current && *requested < *current) {
      *error = "serial " + std::to_string(*requested) + " is lower than " + manifestPath + "'s serial " +
               std::to_string(*current) + ": launchers that accepted it would refuse the new manifest";
      return false;
    }
    *serial = *requested;
    return true;
  }
  if (!current) {
    *error = manifestPath + " has serial \"" + Utf8(text.value_or(wxString())) +
             "\", which launchers cannot read: give the new one with --serial";
    return false;
  }
  if (*current >= kMaxSerial) {
    *error = manifestPath + "'s serial cannot go higher than " + std::to_string(kMaxSerial);
    return false;
  }
  *serial = *current + 1;
  return true;
}

void ApplyExpiry(wxXmlNode* root, const PublishOptions& options, const std::string& manifestPath,
                 std::vector<std::string>* notes) {
  switch (options.expiry) {
    case PublishOptions::Expiry::kSet:
      formats::SetExpiry(root, W(trust::FormatUtcTimestamp(options.expiresAt)));
      break;
    case PublishOptions::Expiry::kRemove:
      formats::RemoveExpiry(root);
      break;
    case PublishOptions::Expiry::kKeep:
      break;
  }
  const std::optional<wxString> expires = formats::ReadExpiry(root);
  if (!expires) return;
  const std::string text = Utf8(*expires);
  const std::optional<std::time_t> when = trust::ParseUtcTimestamp(text);
  if (!when) {
    notes->push_back(manifestPath + " keeps expires=\"" + text +
                     "\", which is not a time like 2027-01-31T00:00:00Z: give --expires");
  } else if (*when <= std::time(nullptr)) {
    notes->push_back(manifestPath + " expired at " + text +
                     ": launchers with update keys refuse it; give a later --expires, or --expires none");
  }
}

// Entries written before files were pinned, or by hand: a launcher with update keys refuses them.
void NoteUnpinnedEntries(const wxXmlNode* root, std::vector<std::string>* notes) {
  using formats::NameIs;
  using formats::NameMatch;
  auto unpinnedFile = [](const wxXmlNode* node) {
    const formats::FileItem item = formats::ReadFileItem(node);
    return !trust::IsSha256Hex(Utf8(item.sha256)) ||
           !trust::ParseSerial(Utf8(item.size.value_or(wxString())));
  };
  for (const wxXmlNode* entry = formats::FirstElement(root); entry; entry = formats::NextElement(entry)) {
    std::string label = Utf8(entry->GetName());
    const wxString version = EntryVersion(entry);
    if (!version.empty()) label += " " + Utf8(version);
    const char* const kConsequence = ": launchers with update keys refuse it until it is published again";
    if (NameIs(entry, formats::kLibraryEntry, NameMatch::kExact) && unpinnedFile(entry)) {
      notes->push_back("entry " + label + " has no sha256 and size" + kConsequence);
    }
    for (const wxXmlNode* c = formats::FirstElement(entry); c; c = formats::NextElement(c)) {
      if (NameIs(c, formats::kFilesChild, NameMatch::kExact) &&
          !trust::IsSha256Hex(Utf8(formats::ReadListPin(c)))) {
        notes->push_back("entry " + label + " does not pin its file list by sha256" + kConsequence);
      } else if (NameIs(c, formats::kFileDetails, NameMatch::kAnyCase) && unpinnedFile(c)) {
        notes->push_back("entry " + label + " names its file without sha256 and size" + kConsequence);
      }
    }
  }
}

// Why the signing key cannot sign; empty when there is none or it can.
std::string KeyProblem(const PublishOptions& options) {
  if (!options.signingKey.empty() && !trust::PublicKeyOf(options.signingKey))
    return "the signing key is not an Ed25519 private key";
  return std::string();
}

// The served folder with a separator at its end (empty stays empty).
std::string ServerRoot(const std::string& serverDir) {
  return serverDir.empty() || platform::IsSep(serverDir.back()) ? serverDir : serverDir + "/";
}

// Why the arguments of Publish cannot make an entry; empty when they can.
std::string ArgumentProblem(const std::string& version, const std::vector<std::string>& packages,
                            const PublishOptions& options) {
  if (version.empty() || packages.empty()) return "a version and at least one package are needed";
  if (version.find_first_of("/\\") != std::string::npos || version == "." || version == "..")
    return "a version cannot hold a separator";
  if (options.local.empty() || platform::EscapesBase(options.local))
    return "local must be a folder below the launcher's folder, such as temp";
  if (packages.size() > 1 && options.listBaseUrl.empty()) {
    return "several packages need a file list, which the patch library fetches by its absolute address: "
           "give --list-base-url with the served folder's address";
  }
  if (!options.listBaseUrl.empty() && !IsWebAddress(options.listBaseUrl))
    return "the list base address must start with http:// or https://, the only ones launchers fetch";
  return KeyProblem(options);
}

// The manifest as it is served, or a new one; false when the file is there but not a document.
bool LoadManifest(const std::string& manifestPath, wxXmlDocument* manifest, std::string* error) {
  if (!platform::FileExists(manifestPath)) {
    manifest->SetRoot(formats::NewManifestRoot());
    return true;
  }
  if (!manifest->Load(W(manifestPath), "UTF-8") || !manifest->GetRoot()) {
    *error = manifestPath + " is not a readable XML document";
    return false;
  }
  return true;
}

// The manifest being rewritten, with the serial its next write carries.
struct OpenManifest {
  std::string path;
  wxXmlDocument document;
  std::uint64_t serial = 0;
  wxXmlNode* top() { return document.GetRoot(); }
};

// Reads the manifest (or starts one) and settles its serial first: a refusal leaves the served folder
// untouched.
bool Open(const std::string& root, const PublishOptions& options, OpenManifest* manifest,
          std::string* error) {
  manifest->path = root + options.manifestName;
  return LoadManifest(manifest->path, &manifest->document, error) &&
         NextSerial(manifest->top(), options.serial, manifest->path, &manifest->serial, error);
}

// Writes the manifest with its serial and expiry, signed with the key when there is one.
bool Save(OpenManifest& manifest, const PublishOptions& options, bool noteUnpinned,
          std::vector<std::string>* notes, std::string* error) {
  wxXmlNode* top = manifest.top();
  formats::SetSerial(top, manifest.serial);
  ApplyExpiry(top, options, manifest.path, notes);
  if (noteUnpinned) NoteUnpinnedEntries(top, notes);
  const std::string bytes = formats::DocumentBytes(manifest.document);
  if (bytes.empty()) {
    *error = "cannot write " + manifest.path;
    return false;
  }
  return WriteReleaseDocument(manifest.path, bytes, trust::DocumentKind::kManifest, options.signingKey, notes,
                              error);
}

// Puts entry where old stands, or at the end without one: entries are fetched in order.
void ReplaceOrAdd(wxXmlNode* top, wxXmlNode* entry, wxXmlNode* old) {
  if (!old) {
    top->AddChild(entry);
    return;
  }
  top->InsertChild(entry, old);
  top->RemoveChild(old);
  delete old;
}

// Copies each package into dir (served as relDir) and takes its digests.
bool ServePackages(const std::vector<std::string>& packages, const std::string& dir,
                   const std::string& relDir, std::vector<Item>* items, std::string* error) {
  for (const std::string& package : packages) {
    Item item;
    item.name = BaseName(package);
    const std::string served = dir + "/" + item.name;
    std::error_code ec;
    if (!fs::equivalent(fs::u8path(package), fs::u8path(served), ec) &&
        !platform::CopyFile(package, served)) {
      *error = "cannot copy " + package + " to " + served;
      return false;
    }
    const std::optional<FileDigests> digests = DigestFile(served);
    if (!digests) {
      *error = "cannot read " + served;
      return false;
    }
    item.url = relDir + "/" + item.name;
    item.digests = *digests;
    items->push_back(item);
  }
  return true;
}

// Writes dir/files.xml (signed with the key when there is one) and gives its SHA-256.
std::optional<wxString> WriteFileList(const std::vector<Item>& items, const std::string& dir,
                                      const PublishOptions& options, std::vector<std::string>* notes,
                                      std::string* error) {
  std::vector<formats::FileItem> listed;
  for (const Item& item : items) listed.push_back(Published(item, options.local));
  const std::string listPath = dir + "/files.xml";
  const std::string listBytes = formats::FileListBytes(listed);
  if (listBytes.empty()) {
    *error = "cannot write " + listPath;
    return std::nullopt;
  }
  if (!WriteReleaseDocument(listPath, listBytes, trust::DocumentKind::kList, options.signingKey, notes,
                            error))
    return std::nullopt;
  return W(trust::Sha256Hex(listBytes));
}

// Puts the entry of the version with its content into the manifest's root, where the library looks.
void PlaceEntry(wxXmlNode* top, EntryKind kind, const std::string& version, wxXmlNode* content,
                std::vector<std::string>* notes) {
  const wxString wversion = W(version);
  switch (kind) {
    case EntryKind::kPatch: {
      wxXmlNode* entry = formats::NewPatchEntry(wversion, content);
      // Publishing a version again replaces its entry where it stands: entries are fetched in order.
      wxXmlNode* same = nullptr;
      wxString last;
      for (wxXmlNode* c = top->GetChildren(); c; c = c->GetNext()) {
        if (c->GetType() != wxXML_ELEMENT_NODE ||
            !formats::NameIs(c, formats::kPatchEntry, formats::NameMatch::kAnyCase))
          continue;
        if (!same && EntryVersion(c) == wversion) {
          same = c;
        } else {
          last = EntryVersion(c);
        }
      }
      if (!same && !last.empty() && wversion.Cmp(last) <= 0) {
        notes->push_back("version " + version + " is not greater than " + std::string(last.utf8_str()) +
                         " as the library compares versions (text, unit by unit: 1.10 < 1.9); clients past " +
                         std::string(last.utf8_str()) + " will not fetch it");
      }
      ReplaceOrAdd(top, entry, same);
      return;
    }
    case EntryKind::kLauncher: {
      // A launcher package holds the whole launcher, and every launcher entry is due while the launcher
      // is older than the newest one: only the newest is kept.
      RemoveEntries(top, formats::IsLauncherEntry);
      top->AddChild(formats::NewLauncherEntry(wversion, content));
      return;
    }
    case EntryKind::kBase: {
      RemoveEntries(top, [](const wxXmlNode* e) {
        return formats::NameIs(e, formats::kBaseEntry, formats::NameMatch::kExact);
      });
      wxXmlNode* entry = formats::NewBaseEntry(content);
      // The library looks for the base entry only as the manifest's first child.
      if (top->GetChildren()) {
        top->InsertChild(entry, top->GetChildren());
      } else {
        top->AddChild(entry);
      }
      notes->push_back(
          "a fresh client reaches the newest \"patch\" version of the manifest after the base "
          "installation: the base package must hold that version");
      return;
    }
  }
}

}  // namespace

bool Publish(const std::string& serverDir, EntryKind kind, const std::string& version,
             const std::vector<std::string>& packages, const PublishOptions& options,
             std::vector<std::string>* notes, std::string* error) {
  *error = ArgumentProblem(version, packages, options);
  if (!error->empty()) return false;

  const std::string root = ServerRoot(serverDir);
  OpenManifest manifest;
  if (!Open(root, options, &manifest, error)) return false;
  wxXmlNode* top = manifest.top();

  const char* kindFolder = kind == EntryKind::kPatch      ? "client"
                           : kind == EntryKind::kLauncher ? "launcher"
                                                          : "base";
  const std::string relDir = std::string(kindFolder) + "/" + version;
  const std::string dir = root + relDir;
  if (!platform::CreateDirs(dir)) {
    *error = "cannot create " + dir;
    return false;
  }
  std::vector<Item> items;
  if (!ServePackages(packages, dir, relDir, &items, error)) return false;
  const std::optional<wxString> listSha256 = WriteFileList(items, dir, options, notes, error);
  if (!listSha256) return false;

  // Several packages, or an operator who asks for it: the entry names the list; else the one file.
  wxXmlNode* content;
  wxString listUrl;
  if (!options.listBaseUrl.empty()) {
    std::string base = options.listBaseUrl;
    if (base.back() != '/') base += '/';
    listUrl = W(base + relDir + "/files.xml");
    content = formats::NewFilesChild(listUrl, *listSha256);
  } else {
    content = formats::NewFileDetails(Published(items.front(), options.local));
  }
  PlaceEntry(top, kind, version, content, notes);
  // Any entry that names the list just rewritten must pin its new bytes.
  if (!listUrl.empty()) formats::PinFileList(top, listUrl, *listSha256);
  return Save(manifest, options, true, notes, error);
}

bool PublishRelease(const std::string& serverDir, const std::string& version, const std::string& gameDir,
                    const PublishOptions& options, ReleaseStats* stats, std::vector<std::string>* notes,
                    std::string* error) {
  if (version.empty() || version.find_first_of("/\\ ") != std::string::npos || version == "." ||
      version == "..") {
    *error = "a version is one word without a separator";
    return false;
  }
  *error = KeyProblem(options);
  if (!error->empty()) return false;
  const std::string root = ServerRoot(serverDir);
  OpenManifest manifest;
  if (!Open(root, options, &manifest, error)) return false;
  wxXmlNode* top = manifest.top();

  const std::optional<std::string> index = BuildReleaseIndex(gameDir, version, root + "store/", stats, error);
  if (!index) return false;
  const std::string relDir = "release/" + version;
  if (!platform::CreateDirs(root + relDir)) {
    *error = "cannot create " + root + relDir;
    return false;
  }
  const std::string indexRel = relDir + "/release.idx";
  if (!WriteReleaseDocument(root + indexRel, *index, trust::DocumentKind::kRelease, options.signingKey, notes,
                            error))
    return false;

  const wxString wversion = W(version);
  wxXmlNode* entry = formats::NewReleaseEntry(wversion, W(indexRel), W(trust::Sha256Hex(*index)), "store/");
  ReplaceOrAdd(top, entry, formats::FindReleaseEntry(top, wversion));
  return Save(manifest, options, false, notes, error);
}

}  // namespace mkpatch
