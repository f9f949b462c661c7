// Reading XML that comes from outside (the patch manifest, file lists, the server list): a document
// nested deeper than a limit is refused before any tree is built, and trees are freed without
// recursion, so no document can exhaust the stack.
#pragma once

#include <wx/xml/xml.h>

#include <cstddef>
#include <string>

namespace xmlsafe {

// Far beyond what any of our formats uses (the deepest reads three levels), far below what the stack
// bears.
constexpr int kMaxXmlDepth = 64;

// True when bytes are well-formed XML whose elements nest at most maxDepth deep. Streams through the
// bytes once and builds nothing.
bool WithinDepth(const std::string& bytes, int maxDepth = kMaxXmlDepth);

// Parses bytes as XML in UTF-8 into document. False, with document unchanged, when the bytes are not
// well-formed, nest deeper than maxDepth or have no root element.
bool LoadBoundedXml(const std::string& bytes, wxXmlDocument& document, int maxDepth = kMaxXmlDepth);

// The same for a file of at most maxBytes bytes; a missing, unreadable or larger file gives false.
bool LoadBoundedXmlFile(const std::string& path, wxXmlDocument& document, std::size_t maxBytes,
                        int maxDepth = kMaxXmlDepth);

// Deletes node with its children and attributes, one node at a time: the toolkit's own destructor
// recurses once per level. Null: nothing happens. The node must not be linked into a tree any more.
void FreeXmlTree(wxXmlNode* node);

// A document whose tree is freed by FreeXmlTree.
class XmlDocument : public wxXmlDocument {
 public:
  XmlDocument() = default;
  ~XmlDocument() override { FreeXmlTree(DetachDocumentNode()); }
  XmlDocument(const XmlDocument&) = delete;
  XmlDocument& operator=(const XmlDocument&) = delete;
};

}  // namespace xmlsafe
