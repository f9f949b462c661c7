// The update manifest (patch.xml) and the file lists (files.xml) it names: what tarn-mkpatch writes
// and the patch library reads, so that both sides agree on every element and attribute.
//
//   <patchinfo serial="12" expires="2027-01-31T00:00:00Z">
//     <base><files url="http://site/base/1.3/files.xml" sha256="..."/></base>
//     <Tidemend hash="..." url="..." local="..." sha256="..." size="..."/>
//     <patch><version value="1.1"/><filedetails name="1.1.upd" url="client/1.1/1.1.upd" .../></patch>
//     <patch><version value="1.2"/><files url="http://site/client/1.2/files.xml" sha256="..."/></patch>
//     <Launcherpatch><version value="2.1"/><filedetails .../></Launcherpatch>
//     <release version="1.3" url="release/1.3/release.idx" sha256="..." store="store/"/>
//   </patchinfo>
//
//   <files><item name="a.upd" url="client/1.2/a.upd" local="temp" hash="..." size="..." sha256="..."/>
//   </files>
//
// The reading keeps the rules that manifests in the field were written against: the root's name is not
// looked at; only element children count, text and comments between them do not; each place matches
// names either exactly or without regard to case (the readers below say which); and when an entry holds
// a child more than once, the last counts unless a reader says the first.
#pragma once

#include <wx/xml/xml.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace formats {

// Element names.
constexpr char kManifestRoot[] = "patchinfo";  // the root tarn-mkpatch starts a manifest with
constexpr char kLibraryEntry[] = "Tidemend";
constexpr char kPatchEntry[] = "patch";
constexpr char kLauncherEntry[] = "Launcherpatch";
constexpr char kBaseEntry[] = "base";
constexpr char kReleaseEntry[] = "release";
constexpr char kVersionChild[] = "version";
constexpr char kFilesChild[] = "files";  // an entry's file list; also the root of the lists written
constexpr char kFileDetails[] = "filedetails";
constexpr char kListItem[] = "item";

enum class NameMatch { kExact, kAnyCase };

bool NameIs(const wxXmlNode* node, const char* name, NameMatch match);

// Walks over element children only. Null parent or node: null.
const wxXmlNode* FirstElement(const wxXmlNode* parent);
const wxXmlNode* NextElement(const wxXmlNode* node);

// "Launcherpatch" is matched without regard to case everywhere.
bool IsLauncherEntry(const wxXmlNode* node);
// A file list's files are "item" elements, matched exactly; any other element is not a file.
bool IsListItem(const wxXmlNode* node);

// What a patch entry names; when a child occurs more than once, the last counts.
struct PatchEntry {
  wxString url;                        // "files", attribute url: address of a file list
  wxString listSha256;                 // "files", attribute sha256: what a signed release pins it to
  wxString version;                    // "version", attribute value
  const wxXmlNode* details = nullptr;  // "filedetails": a single file item
};

// An entry as the update pass reads it: "version", "files" and "filedetails" in any case.
PatchEntry ReadEntry(const wxXmlNode* entry);
// A launcher entry as the launcher's catch-up and repair read it: "version" and "files" exactly,
// "filedetails" in any case.
PatchEntry ReadLauncherEntry(const wxXmlNode* entry);

// The sha256 a "files" child pins its list's bytes to; empty without one.
wxString ReadListPin(const wxXmlNode* files);

// The value of entry's first "version" child, matched as asked; none when there is no such child or
// the first has no value (a later one is not looked at).
std::optional<wxString> FirstVersion(const wxXmlNode* entry, NameMatch match);

// The versions the manifest announces, as a launcher compares them with its own: of every "patch"
// entry (any case) the first "version" child (exact), of every "Launcherpatch" entry the first
// "version" child (any case); a later entry's value replaces an earlier one. Each is left as it was
// when no entry gives one.
void ReadAnnouncedVersions(const wxXmlNode* root, wxString* patchVersion, wxString* launcherVersion);

// The base entry counts only as the root's first element, named exactly "base"; of it only its own
// first element is read: "files" (exact) or "filedetails" (any case).
enum class BaseContent { kNoBase, kFiles, kDetails, kNeither };
BaseContent ReadBaseEntry(const wxXmlNode* root, PatchEntry* content);

// The root's first "Tidemend" element (exact), or null.
const wxXmlNode* FindLibraryEntry(const wxXmlNode* root);

// The first "release" element (exact) whose version attribute is version, or null.
const wxXmlNode* FindReleaseEntry(const wxXmlNode* root, const wxString& version);
wxXmlNode* FindReleaseEntry(wxXmlNode* root, const wxString& version);

// What a release entry names, as written; none when it lacks url, sha256 or store, or its url is empty.
struct ReleaseEntry {
  wxString url;
  wxString sha256;
  wxString store;
};
std::optional<ReleaseEntry> ReadReleaseEntry(const wxXmlNode* entry);

// A file item: an "item" of a list, a "filedetails" child, or the library entry's own attributes.
struct FileItem {
  wxString name;
  wxString url;
  wxString local;
  std::optional<wxString> hash;  // MD5
  std::optional<wxString> size;  // bytes, as written
  wxString sha256;
};
FileItem ReadFileItem(const wxXmlNode* node);

// The root's serial and expiry time, as written; none without the attribute.
std::optional<wxString> ReadSerial(const wxXmlNode* root);
std::optional<wxString> ReadExpiry(const wxXmlNode* root);

// Writing. New elements belong to the caller until linked into a document. An attribute that is set
// again keeps its place among the others, so a rewritten manifest changes only where it must.
wxXmlNode* NewManifestRoot();
void SetSerial(wxXmlNode* root, std::uint64_t serial);
void SetExpiry(wxXmlNode* root, const wxString& expires);
void RemoveExpiry(wxXmlNode* root);

// An item of a list, or an entry's single file: name, url, local, hash, size and sha256 in this order
// (hash and size when given).
wxXmlNode* NewListItem(const FileItem& item);
wxXmlNode* NewFileDetails(const FileItem& item);
// An entry's file list, pinned by the SHA-256 of its bytes.
wxXmlNode* NewFilesChild(const wxString& url, const wxString& sha256);
// The entries: a version child, then content.
wxXmlNode* NewPatchEntry(const wxString& version, wxXmlNode* content);
wxXmlNode* NewLauncherEntry(const wxString& version, wxXmlNode* content);
wxXmlNode* NewBaseEntry(wxXmlNode* content);
wxXmlNode* NewReleaseEntry(const wxString& version, const wxString& url, const wxString& sha256,
                           const wxString& store);
// Every entry's "files" child (exact) with this url gets sha256 as its pin.
void PinFileList(wxXmlNode* root, const wxString& url, const wxString& sha256);

// The exact bytes a document is served as, in UTF-8 with two blanks of indent: what its pin and its
// signature cover. Empty when it cannot be written.
std::string DocumentBytes(wxXmlDocument& document);
// A file list of these items, as served.
std::string FileListBytes(const std::vector<FileItem>& items);

}  // namespace formats
