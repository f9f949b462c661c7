/*
 * Helpers for walking manifest XML: sibling walks that skip text and comment nodes, name tests
 * with a chosen case rule, and the reading of one patch entry's file-list address and pin, version
 * value and "filedetails" node.
 */
#include "tidemend/manifest_nodes.h"

namespace tidemend {

// A null node never matches; only kExact compares case-sensitively.
bool NameIs(const wxXmlNode* node, const char* name, NameMatch match) {
  return node && node->GetName().IsSameAs(name, match == NameMatch::kExact);
}

const wxXmlNode* FirstElement(const wxXmlNode* parent) {
  if (!parent) return nullptr;
  const wxXmlNode* node = parent->GetChildren();
  while (node && node->GetType() != wxXML_ELEMENT_NODE) node = node->GetNext();
  return node;
}

const wxXmlNode* NextElement(const wxXmlNode* node) {
  // A null node gives null rather than failing.
  node = node ? node->GetNext() : nullptr;
  while (node && node->GetType() != wxXML_ELEMENT_NODE) node = node->GetNext();
  return node;
}

// When a child name repeats, the last one wins. "filedetails" matches in any case, whatever
// versionAndFiles says, and a missing attribute leaves its field empty.
PatchEntry ReadPatchEntry(const wxXmlNode* entry, NameMatch versionAndFiles) {
  PatchEntry result;
  for (const wxXmlNode* child = FirstElement(entry); child; child = NextElement(child)) {
    if (NameIs(child, "files", versionAndFiles)) {
      result.url = child->GetAttribute("url");
      result.listSha256 = child->GetAttribute("sha256");
    } else if (NameIs(child, "version", versionAndFiles)) {
      result.version = child->GetAttribute("value");
    } else if (NameIs(child, "filedetails", NameMatch::kAnyCase)) {
      result.details = child;
    }
  }
  return result;
}

}  // namespace tidemend
