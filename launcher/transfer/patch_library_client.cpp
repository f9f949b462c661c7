/*
 * Binds the patch library by name at run time. Load takes a patch object from its export. The
 * getters forward to that object, giving "0" when none is bound. FindRelease resolves a second
 * export only when it is called.
 */
#include "launcher/transfer/patch_library_client.h"

namespace launcher {
namespace {

constexpr char kLibraryName[] = "Tidemend";
constexpr char kExportName[] = "GetLivePatch";

}  // namespace

bool PatchLibraryClient::Load() {
  // Unloading first means a repeated Load releases the earlier object and module instead of
  // keeping them.
  Unload();
  module = platform::LoadModule(kLibraryName);
  if (module) {
    if (auto get = reinterpret_cast<GetLivePatchFunction>(platform::GetSymbol(module, kExportName))) {
      patch = get();
    }
  }
  if (patch) return true;
  // Any failure, including an export that returns null, leaves both members null.
  Unload();
  return false;
}

void PatchLibraryClient::Unload() {
  if (patch) {
    // Released while the module is still loaded, as the object belongs to it.
    patch->Release();
    patch = nullptr;
  }
  if (module) {
    platform::FreeModule(module);
    module = nullptr;
  }
}

bool PatchLibraryClient::LoadManifest(const wxString& manifestUrl, const wxString& installedVersion) {
  if (!patch) return false;
  return patch->LoadManifest(manifestUrl.wc_str(), installedVersion.wc_str());
}

wxString PatchLibraryClient::GetReachedVersion() const {
  return patch ? patch->GetReachedVersion() : "0";
}

wxString PatchLibraryClient::GetPatchVersion() const {
  return patch ? patch->GetPatchVersion() : "0";
}

wxString PatchLibraryClient::GetLauncherPatchVersion() const {
  return patch ? patch->GetLauncherPatchVersion() : "0";
}

bool PatchLibraryClient::FindRelease(const wxString& version, LiveRelease* release) const {
  if (!patch || !module) return false;
  // The export is looked up on each call, so a library without it yields false rather than failing
  // Load.
  auto find = reinterpret_cast<GetLiveReleaseFunction>(platform::GetSymbol(module, kGetLiveReleaseExport));
  return find && find(version.wc_str(), release);
}

}  // namespace launcher
