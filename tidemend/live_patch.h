// The patch object that Tidemend hands out through GetLivePatch, shared by the launcher and the
// library. The order of the virtual operations and of the public fields is part of the contract
// between the two deliverables: append nothing in between and reorder nothing.
#pragma once

#include <curl/curl.h>
#include <wx/string.h>

// Sent for every finished file (path set, done = total = 1, complete true), every finished patch entry
// (path null, done 0, complete false) and the end of a session (path null, done 0, complete true).
typedef void (*LivePatchNotify)(const wchar_t* path, int done, int total, bool complete, void* notifyData,
                                bool launcherPatch, bool repair);

// The extent of a session, handed to the caller's progress function as its first argument while a
// file of the session is fetched (null for documents, and from libraries that do not know it), so that
// the player sees how far the whole update is. The progress function's byte counts are the file's.
struct LivePatchProgress {
  int fileNumber = 0;     // the file being fetched, from 1
  int fileCount = 0;      // the files the session fetches, as far as the manifest and its lists tell
  double doneBytes = 0;   // fetched of the earlier files of the session
  double totalBytes = 0;  // the announced sizes of all of them; 0 when none is announced
};

// Wide characters in m_szStatus, the terminator included.
constexpr int kLivePatchStatusChars = 400;

// A status text that starts with this says that a document or file was refused as not the operator's
// (a signed release that did not verify, an address that is neither http nor https), followed by what
// and why: the failure is not the network's, and trying again at once cannot help.
constexpr wchar_t kRefusedStatusPrefix[] = L"refused: ";

// A status text that starts with this says that a document or file could not be written for lack of
// space, followed by the bytes the session still had to fetch (decimal: the file being fetched, as its
// size attribute or the answer announced it, and the files of the session still to come whose sizes are
// known), one blank, and the path of the file that could not be written. The network is not at fault, and
// trying again before space is freed cannot help.
constexpr wchar_t kDiskFullStatusPrefix[] = L"disk full: ";

class CLivePatch {
 public:
  // Only the library destroys the object, when it is unloaded.
  virtual ~CLivePatch() {}
  // True only when a new copy of the library was fetched and verified.
  virtual bool CheckSelf() = 0;
  // Downloads and reads the manifest; remembers the client's installed version.
  virtual bool LoadManifest(const wchar_t* manifestUrl, const wchar_t* installedVersion) = 0;
  // Fetches every due patch of the loaded manifest; true when no patch failed.
  virtual bool RunPatches(const wxString& version, const wxString& launcherVersion) = 0;
  virtual wxString GetReachedVersion() = 0;
  virtual wxString GetPatchVersion() = 0;
  virtual wxString GetLauncherPatchVersion() = 0;
  // Announced size in bytes of the file being fetched.
  virtual long GetFileSize() = 0;
  // Frees the parsed manifest.
  virtual void Release() {}

  // Written by the caller before RunPatches or CheckSelf.
  LivePatchNotify m_pfnNotify = nullptr;
  curl_progress_callback m_pfnProgress = nullptr;
  void* m_pNotifyData = nullptr;  // handed back as the fifth argument of every notification
  void* m_pOwner = nullptr;       // kept for the caller, never read by the library
  // The local path of the file being fetched, or the text of the last patch error.
  wchar_t m_szStatus[kLivePatchStatusChars] = {};
};

// The library's only export, extern "C" GetLivePatch: the one patch object, created on the first call.
using GetLivePatchFunction = CLivePatch* (*)();

// A release of the game as the loaded manifest names it (a "release" element with version, url, sha256
// and store): its index and content store, for launchers that check the installed game and mend it.
// The addresses are resolved against the manifest's, as every other address of the manifest is.
struct LiveRelease {
  wxString version;
  wxString indexUrl;
  wxString indexSha256;
  wxString storeUrl;  // ends with "/"
};

// The library's second export, extern "C" GetLiveRelease: the release of the loaded manifest for
// version; false when the manifest names none or none is loaded. A library without the export (an
// older copy) cannot tell, and the launcher says that it cannot repair.
using GetLiveReleaseFunction = bool (*)(const wchar_t* version, LiveRelease* release);
constexpr char kGetLiveReleaseExport[] = "GetLiveRelease";
