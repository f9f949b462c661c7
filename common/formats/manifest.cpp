/*
 * Reads and writes the manifest and file-list XML as wxWidgets node trees. The readers walk
 * element children through FirstElement and NextElement and match each name through NameIs, in the
 * mode that place asks for. They return strings, optional values or node pointers borrowed from
 * the caller's document. The writers create nodes with new, and the caller owns them until they
 * are linked into a document. SetAttribute overwrites a value where it stands, and DocumentBytes
 * fixes the encoding and indent, so that the bytes a pin or signature covers come out the same
 * each time.
 */
#include "common/formats/manifest.h"

#include <wx/mstream.h>

namespace formats {
namespace {

// Attribute names.
constexpr char kValue[] = "value";
constexpr char kUrl[] = "url";
constexpr char kSha256[] = "sha256";
constexpr char kName[] = "name";
constexpr char kLocal[] = "local";
constexpr char kHash[] = "hash";
constexpr char kSize[] = "size";
constexpr char kSerial[] = "serial";
constexpr char kExpires[] = "expires";
constexpr char kReleaseVersion[] = "version";
constexpr char kStore[] = "store";

// Tells a missing attribute apart from one that is present but empty, which the plain GetAttribute
// getter cannot do.
std::optional<wxString> Attribute(const wxXmlNode* node, const char* name) {
  wxString value;
  if (!node->GetAttribute(name, &value)) return std::nullopt;
  return value;
}

// Makes one pass over the element children, and each match overwrites its field, so the last
// "files", "version" or "filedetails" counts. versionAndFiles sets how "files" and "version" are
// matched, while "filedetails" is always matched in any case. details points into the entry's own
// document and lives only as long as that document does.
PatchEntry ReadPatchEntry(const wxXmlNode* entry, NameMatch versionAndFiles) {
  PatchEntry result;
  for (const wxXmlNode* child = FirstElement(entry); child; child = NextElement(child)) {
    if (NameIs(child, kFilesChild, versionAndFiles)) {
      result.url = child->GetAttribute(kUrl);
      result.listSha256 = ReadListPin(child);
    } else if (NameIs(child, kVersionChild, versionAndFiles)) {
      result.version = child->GetAttribute(kValue);
    } else if (NameIs(child, kFileDetails, NameMatch::kAnyCase)) {
      result.details = child;
    }
  }
  return result;
}

wxXmlNode* NewElement(const char* name) {
  return new wxXmlNode(wxXML_ELEMENT_NODE, name);
}

// An attribute already present has its value replaced in its own position; only a name not yet
// present is appended after the others.
void SetAttribute(wxXmlNode* node, const char* name, const wxString& value) {
  for (wxXmlAttribute* a = node->GetAttributes(); a; a = a->GetNext()) {
    if (a->GetName() == name) {
      a->SetValue(value);
      return;
    }
  }
  node->AddAttribute(name, value);
}

// Attributes are added in a fixed order, with hash and size only when the item has them; sha256 is
// written even when it is empty.
wxXmlNode* NewItem(const char* element, const FileItem& item) {
  wxXmlNode* node = NewElement(element);
  node->AddAttribute(kName, item.name);
  node->AddAttribute(kUrl, item.url);
  node->AddAttribute(kLocal, item.local);
  if (item.hash) node->AddAttribute(kHash, *item.hash);
  if (item.size) node->AddAttribute(kSize, *item.size);
  node->AddAttribute(kSha256, item.sha256);
  return node;
}

// The version child is linked before content, and entry takes ownership of both children.
wxXmlNode* NewVersionedEntry(const char* element, const wxString& version, wxXmlNode* content) {
  wxXmlNode* entry = NewElement(element);
  wxXmlNode* child = NewElement(kVersionChild);
  child->AddAttribute(kValue, version);
  entry->AddChild(child);
  entry->AddChild(content);
  return entry;
}

}  // namespace

bool NameIs(const wxXmlNode* node, const char* name, NameMatch match) {
  // A null node never matches, so callers can pass a FirstElement result without checking it
  // first; kExact compares case-sensitively.
  return node && node->GetName().IsSameAs(name, match == NameMatch::kExact);
}

const wxXmlNode* FirstElement(const wxXmlNode* parent) {
  if (!parent) return nullptr;
  const wxXmlNode* node = parent->GetChildren();
  while (node && node->GetType() != wxXML_ELEMENT_NODE) node = node->GetNext();
  return node;
}

const wxXmlNode* NextElement(const wxXmlNode* node) {
  // A null node gives null; text, comments and any other non-element siblings are skipped.
  node = node ? node->GetNext() : nullptr;
  while (node && node->GetType() != wxXML_ELEMENT_NODE) node = node->GetNext();
  return node;
}

bool IsLauncherEntry(const wxXmlNode* node) {
  return NameIs(node, kLauncherEntry, NameMatch::kAnyCase);
}

bool IsListItem(const wxXmlNode* node) {
  return NameIs(node, kListItem, NameMatch::kExact);
}

PatchEntry ReadEntry(const wxXmlNode* entry) {
  return ReadPatchEntry(entry, NameMatch::kAnyCase);
}

PatchEntry ReadLauncherEntry(const wxXmlNode* entry) {
  return ReadPatchEntry(entry, NameMatch::kExact);
}

wxString ReadListPin(const wxXmlNode* files) {
  return files->GetAttribute(kSha256);
}

std::optional<wxString> FirstVersion(const wxXmlNode* entry, NameMatch match) {
  for (const wxXmlNode* child = FirstElement(entry); child; child = NextElement(child)) {
    if (NameIs(child, kVersionChild, match)) return Attribute(child, kValue);
  }
  return std::nullopt;
}

// Example: patch entries giving 1.1 and then 1.2 leave *patchVersion at 1.2. An entry whose first
// version child has no value changes nothing.
void ReadAnnouncedVersions(const wxXmlNode* root, wxString* patchVersion, wxString* launcherVersion) {
  for (const wxXmlNode* entry = FirstElement(root); entry; entry = NextElement(entry)) {
    const bool launcher = IsLauncherEntry(entry);
    if (!launcher && !NameIs(entry, kPatchEntry, NameMatch::kAnyCase)) continue;
    const std::optional<wxString> version =
        FirstVersion(entry, launcher ? NameMatch::kAnyCase : NameMatch::kExact);
    if (version) *(launcher ? launcherVersion : patchVersion) = *version;
  }
}

// Only the root's first element is examined, so a base that follows another entry reads as
// kNoBase. content is written only for kFiles or kDetails, and only that case's fields; the rest
// keep what the caller put there.
BaseContent ReadBaseEntry(const wxXmlNode* root, PatchEntry* content) {
  const wxXmlNode* base = FirstElement(root);
  if (!NameIs(base, kBaseEntry, NameMatch::kExact)) return BaseContent::kNoBase;
  const wxXmlNode* first = FirstElement(base);
  // An empty base makes first null, and the result is then kNeither.
  if (NameIs(first, kFilesChild, NameMatch::kExact)) {
    content->url = first->GetAttribute(kUrl);
    content->listSha256 = ReadListPin(first);
    return BaseContent::kFiles;
  }
  if (NameIs(first, kFileDetails, NameMatch::kAnyCase)) {
    content->details = first;
    return BaseContent::kDetails;
  }
  return BaseContent::kNeither;
}

const wxXmlNode* FindLibraryEntry(const wxXmlNode* root) {
  const wxXmlNode* entry = FirstElement(root);
  while (entry && !NameIs(entry, kLibraryEntry, NameMatch::kExact)) entry = NextElement(entry);
  return entry;
}

// Versions are compared as exact strings, so "1.3" and "1.3.0" do not match.
const wxXmlNode* FindReleaseEntry(const wxXmlNode* root, const wxString& version) {
  for (const wxXmlNode* entry = FirstElement(root); entry; entry = NextElement(entry)) {
    if (NameIs(entry, kReleaseEntry, NameMatch::kExact) && entry->GetAttribute(kReleaseVersion) == version)
      return entry;
  }
  return nullptr;
}

wxXmlNode* FindReleaseEntry(wxXmlNode* root, const wxString& version) {
  // Returns the same node the const search found, without its const, since the tree it came from
  // was not const.
  return const_cast<wxXmlNode*>(FindReleaseEntry(static_cast<const wxXmlNode*>(root), version));
}

std::optional<ReleaseEntry> ReadReleaseEntry(const wxXmlNode* entry) {
  ReleaseEntry release;
  // All three attributes must be present. Of the three, only an empty url is refused; an empty
  // sha256 or store is accepted.
  if (!entry || !entry->GetAttribute(kUrl, &release.url) || !entry->GetAttribute(kSha256, &release.sha256) ||
      !entry->GetAttribute(kStore, &release.store) || release.url.empty())
    return std::nullopt;
  return release;
}

// A missing name, url, local or sha256 reads as an empty string; only hash and size keep their
// absence.
FileItem ReadFileItem(const wxXmlNode* node) {
  FileItem item;
  item.name = node->GetAttribute(kName);
  item.url = node->GetAttribute(kUrl);
  item.local = node->GetAttribute(kLocal);
  item.hash = Attribute(node, kHash);
  item.size = Attribute(node, kSize);
  item.sha256 = node->GetAttribute(kSha256);
  return item;
}

std::optional<wxString> ReadSerial(const wxXmlNode* root) {
  return Attribute(root, kSerial);
}

std::optional<wxString> ReadExpiry(const wxXmlNode* root) {
  return Attribute(root, kExpires);
}

wxXmlNode* NewManifestRoot() {
  return NewElement(kManifestRoot);
}

void SetSerial(wxXmlNode* root, std::uint64_t serial) {
  // Written in plain decimal: serial 12 becomes "12".
  SetAttribute(root, kSerial, wxString::Format("%llu", static_cast<unsigned long long>(serial)));
}

void SetExpiry(wxXmlNode* root, const wxString& expires) {
  SetAttribute(root, kExpires, expires);
}

void RemoveExpiry(wxXmlNode* root) {
  root->DeleteAttribute(kExpires);
}

wxXmlNode* NewListItem(const FileItem& item) {
  return NewItem(kListItem, item);
}

wxXmlNode* NewFileDetails(const FileItem& item) {
  return NewItem(kFileDetails, item);
}

wxXmlNode* NewFilesChild(const wxString& url, const wxString& sha256) {
  wxXmlNode* node = NewElement(kFilesChild);
  node->AddAttribute(kUrl, url);
  node->AddAttribute(kSha256, sha256);
  return node;
}

wxXmlNode* NewPatchEntry(const wxString& version, wxXmlNode* content) {
  return NewVersionedEntry(kPatchEntry, version, content);
}

wxXmlNode* NewLauncherEntry(const wxString& version, wxXmlNode* content) {
  return NewVersionedEntry(kLauncherEntry, version, content);
}

wxXmlNode* NewBaseEntry(wxXmlNode* content) {
  wxXmlNode* entry = NewElement(kBaseEntry);
  entry->AddChild(content);
  return entry;
}

wxXmlNode* NewReleaseEntry(const wxString& version, const wxString& url, const wxString& sha256,
                           const wxString& store) {
  wxXmlNode* entry = NewElement(kReleaseEntry);
  entry->AddAttribute(kReleaseVersion, version);
  entry->AddAttribute(kUrl, url);
  entry->AddAttribute(kSha256, sha256);
  entry->AddAttribute(kStore, store);
  return entry;
}

void PinFileList(wxXmlNode* root, const wxString& url, const wxString& sha256) {
  // Visits every child of the root and every child of those, and pins every "files" element whose
  // url matches, not just the first one. Elements nested any deeper are not reached.
  for (wxXmlNode* entry = root->GetChildren(); entry; entry = entry->GetNext()) {
    for (wxXmlNode* child = entry->GetChildren(); child; child = child->GetNext()) {
      if (child->GetType() == wxXML_ELEMENT_NODE && NameIs(child, kFilesChild, NameMatch::kExact) &&
          child->GetAttribute(kUrl) == url)
        SetAttribute(child, kSha256, sha256);
    }
  }
}

std::string DocumentBytes(wxXmlDocument& document) {
  // The encoding is set before saving, so the output is UTF-8 whatever the document was loaded
  // with. An indent of 2 gives the bytes that are served, which pins and signatures hash.
  document.SetFileEncoding("UTF-8");
  wxMemoryOutputStream stream;
  // A failed save yields an empty string, which callers must treat as failure rather than as an
  // empty document.
  if (!document.Save(stream, 2)) return std::string();
  std::string bytes(static_cast<std::size_t>(stream.GetSize()), '\0');
  stream.CopyTo(bytes.data(), bytes.size());
  return bytes;
}

// The root is named "files", like an entry's child, and holds one "item" per input in input order;
// an empty vector gives a root with no children.
std::string FileListBytes(const std::vector<FileItem>& items) {
  wxXmlDocument list;
  wxXmlNode* root = NewElement(kFilesChild);
  list.SetRoot(root);
  // The document owns root once SetRoot is called, and root owns each item as it is added.
  for (const FileItem& item : items) root->AddChild(NewListItem(item));
  return DocumentBytes(list);
}

}  // namespace formats
