// The library's patch object: the manifest, the versions it announces, and the session that fetches
// and verifies the due patches.
#pragma once

#include <wx/xml/xml.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "common/download/download.h"
#include "common/formats/manifest.h"
#include "common/trust/trusted_keys.h"
#include "common/xml/bounded_xml.h"
#include "tidemend/live_patch.h"
#include "tidemend/prefetch.h"

class CLivePatchImp : public CLivePatch {
 public:
  CLivePatchImp();
  ~CLivePatchImp() override;

  bool CheckSelf() override;
  bool LoadManifest(const wchar_t* manifestUrl, const wchar_t* installedVersion) override;
  bool RunPatches(const wxString& version, const wxString& launcherVersion) override;
  wxString GetReachedVersion() override { return m_strReachedVersion; }
  wxString GetPatchVersion() override { return m_strPatchVersion; }
  wxString GetLauncherPatchVersion() override { return m_strLauncherVersion; }
  long GetFileSize() override { return m_nFileSize; }
  void Release() override;
  // The loaded manifest's release of version, its addresses resolved; false when it names none.
  bool FindRelease(const wxString& version, LiveRelease* release) const;

  wxString m_strInstalledVersion;
  wxString m_strReachedVersion;
  wxString m_strPatchVersion;
  long m_nFileSize = 0;
  xmlsafe::XmlDocument m_docManifest;
  wxString m_strBaseUrl;
  wxString m_strLauncherVersion;

 private:
  bool InstallBase(const wxString& launcherVersion);
  bool CatchUpLauncher();
  bool RepairLauncher();
  bool FetchFileList(const wxString& url, const wxString& version, bool launcherPatch, bool repair,
                     const wxString& listSha256);
  bool FetchItem(const wxXmlNode* item, bool repair);
  // What a file must be: its MD5 (may be empty), and in a signed release its SHA-256 and exact size.
  struct Expected {
    wxString md5;
    std::string sha256;
    std::uint64_t size = 0;
    curl_off_t maxBytes = kFileByteLimit;
    // The size attribute; 0 without one.
    std::uint64_t announced = 0;
  };
  // What FetchItem makes of an item before anything is written or said: kInvalid ends it quietly,
  // kRefused with what and why.
  struct ItemPlan {
    Expected expected;
    wxString address;
    std::string local;
    std::string folder;
    std::string target;
    bool sized = false;  // a size attribute was given
    long size = 0;
    std::string what, why;
  };
  enum class Plan { kOk, kInvalid, kRefused };
  Plan PlanItem(const wxXmlNode* item, ItemPlan& plan) const;
  // Why the item's sha256 and size are not what a signed release must give; empty when they are.
  static std::string PinsProblem(const wxXmlNode* item, Expected& expected);
  bool FetchVerified(const wxString& address, const std::string& target, const Expected& expected,
                     bool repair);
  // A document or file transfer bounded by the caller's progress function; remembers when the caller
  // cancelled it. In a signed release the document must be pinned (sha256, empty for the manifest)
  // and signed as kind; a refusal is recorded.
  bool FetchDocument(const wxString& url, wxXmlDocument& document, trust::DocumentKind kind,
                     const wxString& sha256);
  // The manifest's serial and expiry, checked against what this folder accepted before and the clock.
  bool AcceptRelease(const wxXmlNode* root, const wxString& url);
  // Records that what was named failed a check of the operator's trust: nothing of it is used, the
  // status text says why, and the session ends without asking the player anything.
  void Refuse(const std::string& what, const std::string& why);
  // Records that path could not be written for lack of space and that the session still had bytes to
  // fetch: the partial file is gone, the status text says so, and the session ends without asking the
  // player anything.
  void DiskFull(const std::string& path, std::uint64_t bytes);
  // After a full disk: the known sizes of the session's files still to come count too.
  void NeedAlso(std::uint64_t bytes);
  // The sizes the manifest announces for the due patch entries after entry.
  std::uint64_t DueSizesAfter(const wxXmlNode* entry, const wxString& launcherVersion) const;
  // Whether a patch entry is due for the versions of this session.
  bool Due(const wxXmlNode* entry, const wxString& launcherVersion) const;
  // The item's sha256 and size as a signed release must give them; false (refused) when they are not.
  bool ReadPins(const wxXmlNode* item, const std::string& what, Expected& expected);
  // The first file of a due entry as far as it is known now: its "filedetails", or the first item of its
  // surveyed file list; null otherwise.
  const wxXmlNode* FirstFileOf(const wxXmlNode* entry) const;
  // The file fetched after item in the same list, else the first of the next due entry; null at the end.
  const wxXmlNode* FileAfter(const wxXmlNode* item) const;
  // Starts fetching item ahead when the session may: it has a digest to check it with and an announced
  // size, its part may go where parts go, and the disk has room to spare for it beside the installation
  // under way. Nothing is said about an item that does not qualify; its own turn deals with it.
  void StartPrefetch(const wxXmlNode* item);
  // The file fetched ahead when it is the one of address and partial; any other is stopped first.
  std::unique_ptr<tidemend::Prefetch> TakePrefetch(const wxString& address, const std::string& partial);
  // Stops the file fetched ahead, if any. Its part stays to be gone on from, unless the disk is full.
  void DropPrefetch();
  // One fetched patch entry: the single file of its "filedetails", announced as a patch when it
  // arrived; a failure sets the status text and tells the player.
  bool FetchDetails(const wxXmlNode* details, const wxString& version, bool launcherPatch, bool repair,
                    bool advanceReached);

  void NotifyFile(bool repair);
  void NotifyPatch(bool launcherPatch, bool repair);
  void NotifyEnd();
  void SetStatus(const wxString& text);
  void SetVersionErrorStatus(const wxString& version);
  bool ProtectionFileMissing() const;
  // "data/partial" in the library's folder: downloads of files until they are whole and verified.
  static std::string PartialFolder();
  // The part file of one address and digest (empty for a file without one), its folder created; empty
  // when there is none, refused when the folder is or lies behind a symbolic link.
  std::string PartialPath(const wxString& address, const wxString& hash);
  // The same without making or checking the folder.
  static std::string PartialName(const wxString& address, const wxString& hash);
  // Makes one of the library's working folders (relative to its folder) a real folder; refused when it
  // is or lies behind a symbolic link.
  bool PrepareFolder(const std::string& relative);
  // Deletes the folder of parts (only when it is empty, with onlyWhenEmpty); refused, and nothing
  // deleted, when it is or lies behind a symbolic link.
  bool RemovePartials(bool onlyWhenEmpty);
  // Moves a whole, verified part over its target in one step; false, and the target as it was, when
  // it cannot be replaced.
  static bool ReplaceWithPartial(const std::string& partial, const std::string& target);

  // The whole local path of the file fetched last. m_szStatus holds at most 399 characters; the file
  // notification hands over this one, so that a deep game folder still gets its package.
  std::wstring m_fetchedPath;
  // Counts the files of the session and fetches its due file lists ahead, keeping them for their
  // turn, so that the player sees the whole update's extent from its first byte. False when a list was
  // refused, the disk is full or the caller stopped.
  bool Survey(const wxString& version, const wxString& launcherVersion);
  bool SurveyEntry(const formats::PatchEntry& patch);
  void CountFile(const wxXmlNode* item);
  // The extent of the session under way, handed to the progress function; null outside RunPatches.
  LivePatchProgress session_;
  bool inSession_ = false;
  // File lists fetched by the survey, by address and pin, until their entry's turn.
  std::map<std::wstring, std::unique_ptr<xmlsafe::XmlDocument>> lists_;
  // The keys of the release being read; with none, documents and files are taken as they come.
  trust::TrustedKeys keys_;
  bool SignedRelease() const { return keys_.signedMode; }
  // Why the current operation was refused; empty when it was not.
  std::string refusal_;
  // The disk filled during the current operation: the path that could not be written and what the
  // session still needed.
  bool diskFull_ = false;
  std::string diskFullPath_;
  std::uint64_t diskFullBytes_ = 0;
  // The entry whose files are being fetched is a launcher patch entry.
  bool entryLauncherPatch_ = false;
  // The next due entry of the entry pass, whose first file may be fetched ahead; null elsewhere.
  const wxXmlNode* nextEntry_ = nullptr;
  // The file after the one being fetched, fetched ahead while the caller installs this one.
  const wxXmlNode* upNext_ = nullptr;
  std::unique_ptr<tidemend::Prefetch> prefetch_;
  // The caller's progress function asked to stop (its time ran out, or it is closing): the current
  // operation ends quietly, with no retry and no message for the player.
  bool cancelled_ = false;
};
