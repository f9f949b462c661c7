// The kit's XML reader on wxXmlDocument (expat underneath), the parser the rest of the product uses.
// What it adds: the text must be UTF-8 whatever the declaration says, only a plain document type is
// accepted (an internal subset could declare entities and an external one would let undeclared
// entities pass silently), nesting is limited, and every refusal names its line.
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/thread.h>
#include <wx/xml/xml.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "kit/core.h"

namespace kit {

namespace {

constexpr int kMaxDepth = 200;

bool IsXmlChar(unsigned long cp) {
  if (cp < 0x20) return cp == 0x9 || cp == 0xA || cp == 0xD;
  if (cp >= 0xD800 && cp <= 0xDFFF) return false;
  return cp <= 0x10FFFF && cp != 0xFFFE && cp != 0xFFFF;
}

// Offset of the first byte that is not valid UTF-8 or not an XML character; npos when all are fine.
std::size_t FirstBadByte(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    unsigned long cp = 0;
    std::size_t length = 0;
    if (c < 0x80) {
      cp = c;
      length = 1;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      length = 2;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      length = 3;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07;
      length = 4;
    } else {
      return i;
    }
    if (i + length > text.size()) return i;
    for (std::size_t k = 1; k < length; ++k) {
      unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return i;
      cp = (cp << 6) | (next & 0x3F);
    }
    const unsigned long shortest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < shortest[length] || !IsXmlChar(cp)) return i;
    i += length;
  }
  return std::string::npos;
}

std::string AtLine(const std::string& text, std::size_t offset) {
  std::size_t line = 1;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) line += text[i] == '\n';
  return " at line " + std::to_string(line);
}

// Walks the markup as far as nesting goes, before the parser builds a tree: its nodes free their
// children recursively, so depth has to be bounded before there is a tree at all. Where the text is
// not well-formed this may count wrongly, but only after a point where the parser stops anyway.
// Empty when the nesting and the document type are acceptable, else the refusal.
std::string CheckMarkup(const std::string& s) {
  int depth = 0;
  std::size_t i = 0;
  auto skipPast = [&](const char* end) {
    std::size_t found = s.find(end, i);
    i = found == std::string::npos ? s.size() : found + std::strlen(end);
  };
  while ((i = s.find('<', i)) != std::string::npos) {
    const std::size_t start = i;
    if (s.compare(i, 4, "<!--") == 0) {
      i += 4;
      skipPast("-->");
    } else if (s.compare(i, 9, "<![CDATA[") == 0) {
      i += 9;
      skipPast("]]>");
    } else if (s.compare(i, 2, "<?") == 0) {
      i += 2;
      skipPast("?>");
    } else if (s.compare(i, 2, "<!") == 0) {
      std::size_t end = s.find('>', i);
      if (end == std::string::npos) end = s.size();
      const std::string declaration = s.substr(i, end - i);
      if (declaration.compare(0, 9, "<!DOCTYPE") == 0 &&
          (declaration.find('[') != std::string::npos || declaration.find("SYSTEM") != std::string::npos ||
           declaration.find("PUBLIC") != std::string::npos)) {
        return "only a plain document type declaration is accepted" + AtLine(s, start);
      }
      i = end;
    } else if (s.compare(i, 2, "</") == 0) {
      --depth;
      ++i;
    } else {
      // A start tag: its end, past quoted values, tells whether it is empty.
      char quote = 0;
      for (++i; i < s.size(); ++i) {
        if (quote) {
          if (s[i] == quote) quote = 0;
        } else if (s[i] == '"' || s[i] == '\'') {
          quote = s[i];
        } else if (s[i] == '>') {
          break;
        }
      }
      if (i >= s.size() || s[i - 1] != '/') ++depth;
      if (depth > kMaxDepth) return "elements nested too deeply" + AtLine(s, start);
    }
  }
  return std::string();
}

// Catches what the parser reports through wx's log (its only channel for the fault and its line) for
// the calling thread, instead of letting it reach the run log.
class ParserMessages : public wxLog {
 public:
  ParserMessages() : main_(wxThread::IsMain()) {
    previous_ = main_ ? wxLog::SetActiveTarget(this) : wxLog::SetThreadActiveTarget(this);
    wasEnabled_ = wxLog::EnableLogging(true);
  }
  ~ParserMessages() override {
    wxLog::EnableLogging(wasEnabled_);
    if (main_) {
      wxLog::SetActiveTarget(previous_);
    } else {
      wxLog::SetThreadActiveTarget(previous_);
    }
  }
  const std::string& First() const { return first_; }

 protected:
  void DoLogRecord(wxLogLevel level, const wxString& message, const wxLogRecordInfo&) override {
    if (level <= wxLOG_Error && first_.empty()) first_ = message.utf8_string();
  }

 private:
  bool main_;
  wxLog* previous_ = nullptr;
  bool wasEnabled_ = true;
  std::string first_;
};

// "XML parsing error: 'mismatched tag' at line 3" reads as "mismatched tag at line 3".
std::string Reworded(const std::string& message) {
  const std::size_t open = message.find('\'');
  const std::size_t close = message.rfind('\'');
  const std::size_t line = message.rfind(" at line ");
  if (open == std::string::npos || close <= open || line == std::string::npos || line < close) {
    return message.empty() ? "not well-formed" : message;
  }
  return message.substr(open + 1, close - open - 1) + message.substr(line);
}

// Nodes free their children recursively; this takes a tree apart without recursion.
void FreeTree(wxXmlNode* root) {
  std::vector<wxXmlNode*> pending{root};
  while (!pending.empty()) {
    wxXmlNode* node = pending.back();
    pending.pop_back();
    if (!node) continue;
    while (wxXmlNode* child = node->GetChildren()) {
      node->RemoveChild(child);
      pending.push_back(child);
    }
    delete node;
  }
}

// Copies the tree; depth is bounded by CheckMarkup.
void Copy(const wxXmlNode& node, XmlElement& out) {
  out.name = node.GetName().utf8_string();
  for (const wxXmlAttribute* a = node.GetAttributes(); a; a = a->GetNext())
    out.attributes.push_back({a->GetName().utf8_string(), a->GetValue().utf8_string()});
  for (const wxXmlNode* child = node.GetChildren(); child; child = child->GetNext()) {
    switch (child->GetType()) {
      case wxXML_ELEMENT_NODE:
        out.children.emplace_back();
        Copy(*child, out.children.back());
        break;
      case wxXML_TEXT_NODE:
      case wxXML_CDATA_SECTION_NODE:
        out.text += child->GetContent().utf8_string();
        break;
      default:
        break;
    }
  }
}

// One parse at a time: on the main thread the messages are caught by swapping wx's global log target.
std::mutex& ParseLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

const std::string* XmlElement::Attribute(const std::string& attributeName) const {
  for (const XmlAttribute& attribute : attributes) {
    if (attribute.name == attributeName) return &attribute.value;
  }
  return nullptr;
}

bool XmlDocument::Parse(const std::string& text) {
  root_.reset();
  error_.clear();
  const std::size_t bad = FirstBadByte(text);
  if (bad != std::string::npos) {
    error_ = "not UTF-8 text" + AtLine(text, bad);
    return false;
  }
  error_ = CheckMarkup(text);
  if (!error_.empty()) return false;

  wxXmlDocument document;
  {
    std::lock_guard<std::mutex> lock(ParseLock());
    ParserMessages messages;
    wxMemoryInputStream stream(text.data(), text.size());
    if (!document.Load(stream, "UTF-8", wxXMLDOC_KEEP_WHITESPACE_NODES) || !document.GetRoot()) {
      error_ = Reworded(messages.First());
      return false;
    }
  }
  const wxString declared = document.GetFileEncoding();
  wxXmlNode* root = document.DetachRoot();
  if (!declared.empty() && declared.Lower() != "utf-8") {
    FreeTree(root);
    error_ = "the text is declared as " + declared.utf8_string() + ", not UTF-8";
    return false;
  }
  XmlElement element;
  Copy(*root, element);
  FreeTree(root);
  root_ = std::move(element);
  return true;
}

bool XmlDocument::Load(const std::string& path) {
  std::optional<std::string> bytes = platform::ReadWholeFile(path);
  if (!bytes) {
    root_.reset();
    error_ = "cannot read " + path;
    return false;
  }
  return Parse(*bytes);
}

}  // namespace kit
