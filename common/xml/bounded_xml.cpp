/*
 * Keeps external XML from exhausting the stack. A streaming expat pass counts nesting before the
 * toolkit builds any tree. WithinDepth tracks open elements through OnStart and OnEnd sharing one
 * DepthScan. LoadBoundedXml parses into a temporary XmlDocument only after that check passes, then
 * moves the tree into the caller's document. LoadBoundedXmlFile reads with a size cap first, and
 * FreeXmlTree releases trees with an explicit stack.
 */
#include "common/xml/bounded_xml.h"

#include <expat.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include <fstream>
#include <iterator>
#include <limits>
#include <vector>

namespace xmlsafe {
namespace {

// State shared by the two handlers: the parser to stop, the current nesting, the limit, and
// whether the limit was passed.
struct DepthScan {
  XML_Parser parser;
  int depth;
  int maxDepth;
  bool tooDeep;
};

void XMLCALL OnStart(void* data, const XML_Char*, const XML_Char**) {
  DepthScan* scan = static_cast<DepthScan*>(data);
  // Depth includes the element just opened: with maxDepth 64, the 65th nested start stops the
  // parse, and a non-resumable stop makes XML_Parse return an error status.
  if (++scan->depth > scan->maxDepth) {
    scan->tooDeep = true;
    XML_StopParser(scan->parser, XML_FALSE);
  }
}

void XMLCALL OnEnd(void* data, const XML_Char*) {
  --static_cast<DepthScan*>(data)->depth;
}

}  // namespace

bool WithinDepth(const std::string& bytes, int maxDepth) {
  // XML_Parse takes its length as int, so larger input is refused rather than cut short by the
  // cast.
  if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return false;
  XML_Parser parser = XML_ParserCreate(nullptr);
  if (!parser) return false;
  DepthScan scan{parser, 0, maxDepth, false};
  XML_SetUserData(parser, &scan);
  XML_SetElementHandler(parser, &OnStart, &OnEnd);
  const bool parsed =
      XML_Parse(parser, bytes.data(), static_cast<int>(bytes.size()), XML_TRUE) == XML_STATUS_OK;
  XML_ParserFree(parser);
  return parsed && !scan.tooDeep;
}

bool LoadBoundedXml(const std::string& bytes, wxXmlDocument& document, int maxDepth) {
  if (!WithinDepth(bytes, maxDepth)) return false;
  // Parsed into a temporary, so on any failure the caller's document keeps its old tree.
  XmlDocument parsed;
  {
    wxLogNull quiet;  // the parser's complaints are no log lines of ours
    wxMemoryInputStream stream(bytes.data(), bytes.size());
    if (!parsed.Load(stream, "UTF-8") || !parsed.GetRoot()) return false;
  }
  // The previous tree goes the non-recursive way too.
  FreeXmlTree(document.DetachDocumentNode());
  document.SetDocumentNode(parsed.DetachDocumentNode());
  document.SetVersion(parsed.GetVersion());
  document.SetFileEncoding(parsed.GetFileEncoding());
  return true;
}

bool LoadBoundedXmlFile(const std::string& path, wxXmlDocument& document, std::size_t maxBytes,
                        int maxDepth) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string bytes;
  char chunk[65536];
  // The last partial read sets the fail state but gcount still holds its bytes, so the loop ends
  // only after a read yields nothing.
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
    bytes.append(chunk, static_cast<std::size_t>(in.gcount()));
    // Checked after each append, so at most one extra chunk beyond maxBytes is held before giving
    // up.
    if (bytes.size() > maxBytes) return false;
  }
  return LoadBoundedXml(bytes, document, maxDepth);
}

void FreeXmlTree(wxXmlNode* node) {
  std::vector<wxXmlNode*> pending;
  if (node) pending.push_back(node);
  while (!pending.empty()) {
    wxXmlNode* current = pending.back();
    pending.pop_back();
    // Children go onto the heap-backed vector instead of the call stack, so nesting depth costs
    // memory rather than stack frames.
    for (wxXmlNode* child = current->GetChildren(); child; child = child->GetNext()) pending.push_back(child);
    // Children are unlinked first, so the toolkit's destructor frees this one node and its attributes.
    current->SetChildren(nullptr);
    delete current;
  }
}

}  // namespace xmlsafe
