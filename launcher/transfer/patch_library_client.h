// The launcher's binding of the patch library Tidemend, loaded by name at run time. The update engine
// decides when to check and when to run a session; this holder only loads, unloads and forwards.
#pragma once

#include <wx/string.h>

#include "platform/platform.h"
#include "tidemend/live_patch.h"

namespace launcher {

class PatchLibraryClient {
 public:
  PatchLibraryClient() = default;
  ~PatchLibraryClient() { Unload(); }
  PatchLibraryClient(const PatchLibraryClient&) = delete;
  PatchLibraryClient& operator=(const PatchLibraryClient&) = delete;

  // Unloads whatever is bound, then loads the library and takes its patch object. False, with nothing
  // left loaded, when the library or its export is missing or no object comes back.
  bool Load();
  // Releases the object's manifest while the library is still loaded, then unloads the library,
  // which destroys the object. Nothing bound: nothing happens.
  void Unload();

  // False when no object is bound.
  bool LoadManifest(const wxString& manifestUrl, const wxString& installedVersion);
  // The object's reached, announced client and announced launcher versions; "0" when none is bound.
  wxString GetReachedVersion() const;
  wxString GetPatchVersion() const;
  wxString GetLauncherPatchVersion() const;
  // The loaded manifest's release of version (its index and content store); false when it names none,
  // or the library is too old to tell.
  bool FindRelease(const wxString& version, LiveRelease* release) const;

  // The loaded library and the object it handed out; the object belongs to the library. The update
  // engine writes the object's public fields and runs the session through patch.
  platform::LibraryHandle module = nullptr;
  CLivePatch* patch = nullptr;
};

}  // namespace launcher
