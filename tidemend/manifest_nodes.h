// Reading the manifest and file lists: only element children count, and each place matches its
// element names either exactly or without regard to case.
#pragma once

#include <wx/xml/xml.h>

namespace tidemend {

enum class NameMatch { kExact, kAnyCase };

bool NameIs(const wxXmlNode* node, const char* name, NameMatch match);

// Text and comments between the elements are not entries, so walks skip them. Null parent: null.
const wxXmlNode* FirstElement(const wxXmlNode* parent);
const wxXmlNode* NextElement(const wxXmlNode* node);

// The three children of a patch entry; when one occurs more than once, the last counts.
struct PatchEntry {
  wxString url;                        // "files", attribute url: address of a file list
  wxString listSha256;                 // "files", attribute sha256: what a signed release pins it to
  wxString version;                    // "version", attribute value
  const wxXmlNode* details = nullptr;  // "filedetails": a single file item
};

// "filedetails" is matched without regard to case everywhere; "version" and "files" as asked.
PatchEntry ReadPatchEntry(const wxXmlNode* entry, NameMatch versionAndFiles);

}  // namespace tidemend
