// The patch library's documents on any bytes: the manifest through a whole session walk, file lists
// through the same bounded parser and the item walk. With no library folder, every fetch fails before
// it reaches the network, so the walks run offline.
#include <wx/xml/xml.h>

#include <string>

#include "common/formats/manifest.h"
#include "common/xml/bounded_xml.h"
#include "fuzz/harnesses.h"
#include "fuzz/scratch.h"
#include "platform/platform.h"
#include "tidemend/library_path.h"
#include "tidemend/live_patch_imp.h"

namespace fuzz {
namespace {

void Quiet() {
  static const bool set = [] {
    platform::SetMessageBoxHandler([](const platform::MessageBoxRequest&) { return platform::kAnswerOk; });
    tidemend::SetLibraryPath("");
    return true;
  }();
  (void)set;
}

}  // namespace

int FuzzPatchManifest(const std::uint8_t* data, std::size_t size) {
  EnsureToolkit();
  Quiet();
  xmlsafe::XmlDocument document;
  if (!xmlsafe::LoadBoundedXml(std::string(reinterpret_cast<const char*>(data), size), document)) return 0;
  CLivePatchImp patch;
  patch.m_docManifest.SetRoot(document.DetachRoot());
  patch.RunPatches("1.0", "1.0");
  patch.RunPatches("0.0", "0.0");
  patch.CheckSelf();
  patch.Release();
  return 0;
}

int FuzzFileList(const std::uint8_t* data, std::size_t size) {
  EnsureToolkit();
  xmlsafe::XmlDocument document;
  if (!xmlsafe::LoadBoundedXml(std::string(reinterpret_cast<const char*>(data), size), document)) return 0;
  for (const wxXmlNode* child = formats::FirstElement(document.GetRoot()); child;
       child = formats::NextElement(child)) {
    if (!formats::IsListItem(child)) continue;
    const formats::FileItem item = formats::ReadFileItem(child);
    platform::EscapesBase(item.name.utf8_string());
    platform::EscapesBase(item.local.utf8_string());
    formats::ReadEntry(child);
  }
  return 0;
}

}  // namespace fuzz
