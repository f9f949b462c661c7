// The library's patch object: the manifest, the versions it announces, and the session that fetches
// and verifies the due patches.
#pragma once

#include <wx/xml/xml.h>

#include <string>

#include "common/download/download.h"
#include "common/xml/bounded_xml.h"
#include "tidemend/live_patch.h"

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
  bool FetchFileList(const wxString& url, const wxString& version, bool launcherPatch, bool repair);
  bool FetchItem(const wxXmlNode* item, bool repair);
  bool FetchVerified(const wxString& address, const std::string& target, const wxString& hash, bool repair,
                     curl_off_t maxBytes);
  // A document or file transfer bounded by the caller's progress function; remembers when the caller
  // cancelled it.
  bool FetchDocument(const wxString& url, wxXmlDocument& document);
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
  // "data/partial" in the library's folder: downloads of files with a digest until they are whole.
  static std::string PartialFolder();
  // The part file of one address and digest, its folder created; empty when there is none.
  static std::string PartialPath(const wxString& address, const wxString& hash);

  // The whole local path of the file fetched last. m_szStatus holds at most 399 characters; the file
  // notification hands over this one, so that a deep game folder still gets its package.
  std::wstring m_fetchedPath;
  // The caller's progress function asked to stop (its time ran out, or it is closing): the current
  // operation ends quietly, with no retry and no message for the player.
  bool cancelled_ = false;
};
