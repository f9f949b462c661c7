// A small, strict XML reader: enough for skins and server lists. Anything that is not well-formed
// UTF-8 XML is refused, with the offset of the fault.
#include <cstring>

#include "kit/core.h"

namespace kit {

namespace {

constexpr int kMaxDepth = 200;

void AppendUtf8(std::string& out, unsigned long cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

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

bool IsNameStart(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_' || u == ':' || u >= 0x80;
}

bool IsNameChar(char c) {
  return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

class Reader {
 public:
  explicit Reader(const std::string& text) : s_(text) {}

  bool Document(XmlElement& root) {
    if (s_.compare(0, 3, "\xEF\xBB\xBF") == 0) i_ = 3;
    if (!Misc()) return false;
    if (At("<!DOCTYPE")) {
      if (!Doctype() || !Misc()) return false;
    }
    if (!At("<")) return Fail("no root element");
    if (!Element(root, 0)) return false;
    if (!Misc()) return false;
    if (i_ != s_.size()) return Fail("content after the root element");
    return true;
  }

  const std::string& error() const { return error_; }

 private:
  bool At(const char* text) const { return s_.compare(i_, std::strlen(text), text) == 0; }

  bool Fail(const std::string& what) {
    if (error_.empty()) error_ = what + " at offset " + std::to_string(i_);
    return false;
  }

  bool SkipSpace() {
    std::size_t start = i_;
    while (i_ < s_.size() && IsSpace(s_[i_])) ++i_;
    return i_ != start;
  }

  // Blanks, comments and processing instructions, as allowed around the root element.
  bool Misc() {
    for (;;) {
      SkipSpace();
      if (At("<!--")) {
        if (!Comment()) return false;
      } else if (At("<?")) {
        if (!ProcessingInstruction()) return false;
      } else {
        return true;
      }
    }
  }

  bool SkipPast(const char* end, const char* what) {
    std::size_t found = s_.find(end, i_);
    if (found == std::string::npos) return Fail(std::string("unterminated ") + what);
    i_ = found + std::strlen(end);
    return true;
  }

  bool Comment() {
    i_ += 4;
    std::size_t found = s_.find("--", i_);
    if (found == std::string::npos) return Fail("unterminated comment");
    i_ = found;
    if (!At("-->")) return Fail("\"--\" inside a comment");
    i_ += 3;
    return true;
  }

  bool ProcessingInstruction() {
    i_ += 2;
    std::string target;
    if (!Name(target)) return false;
    return SkipPast("?>", "processing instruction");
  }

  bool Doctype() {
    int brackets = 0;
    for (; i_ < s_.size(); ++i_) {
      char c = s_[i_];
      if (c == '[') ++brackets;
      if (c == ']') --brackets;
      if (c == '>' && brackets <= 0) {
        ++i_;
        return true;
      }
    }
    return Fail("unterminated document type");
  }

  bool Name(std::string& out) {
    if (i_ >= s_.size() || !IsNameStart(s_[i_])) return Fail("name expected");
    std::size_t start = i_;
    while (i_ < s_.size() && IsNameChar(s_[i_])) ++i_;
    out = s_.substr(start, i_ - start);
    return true;
  }

  bool Reference(std::string& out) {
    std::size_t end = s_.find(';', i_);
    if (end == std::string::npos || end - i_ > 12) return Fail("bad reference");
    std::string name = s_.substr(i_ + 1, end - i_ - 1);
    if (name == "lt") {
      out += '<';
    } else if (name == "gt") {
      out += '>';
    } else if (name == "amp") {
      out += '&';
    } else if (name == "quot") {
      out += '"';
    } else if (name == "apos") {
      out += '\'';
    } else if (name.size() > 1 && name[0] == '#') {
      bool hex = name[1] == 'x';
      std::string digits = name.substr(hex ? 2 : 1);
      if (digits.empty()) return Fail("bad character reference");
      unsigned long cp = 0;
      for (char c : digits) {
        int d = (c >= '0' && c <= '9')          ? c - '0'
                : hex && (c >= 'a' && c <= 'f') ? c - 'a' + 10
                : hex && (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                                : -1;
        if (d < 0) return Fail("bad character reference");
        cp = cp * (hex ? 16 : 10) + static_cast<unsigned long>(d);
        if (cp > 0x10FFFF) return Fail("bad character reference");
      }
      if (!IsXmlChar(cp)) return Fail("bad character reference");
      AppendUtf8(out, cp);
    } else {
      return Fail("unknown entity");
    }
    i_ = end + 1;
    return true;
  }

  bool AttributeValue(std::string& out) {
    if (i_ >= s_.size() || (s_[i_] != '"' && s_[i_] != '\'')) return Fail("quoted value expected");
    char quote = s_[i_++];
    while (i_ < s_.size() && s_[i_] != quote) {
      char c = s_[i_];
      if (c == '<') return Fail("\"<\" in an attribute value");
      if (c == '&') {
        if (!Reference(out)) return false;
        continue;
      }
      out += IsSpace(c) ? ' ' : c;
      ++i_;
    }
    if (i_ >= s_.size()) return Fail("unterminated attribute value");
    ++i_;
    return true;
  }

  bool Element(XmlElement& element, int depth) {
    if (depth > kMaxDepth) return Fail("elements nested too deeply");
    ++i_;
    if (!Name(element.name)) return false;
    for (;;) {
      bool spaced = SkipSpace();
      if (At("/>")) {
        i_ += 2;
        return true;
      }
      if (At(">")) {
        ++i_;
        break;
      }
      if (!spaced) return Fail("blank expected before an attribute");
      XmlAttribute attribute;
      if (!Name(attribute.name)) return false;
      SkipSpace();
      if (!At("=")) return Fail("\"=\" expected");
      ++i_;
      SkipSpace();
      if (!AttributeValue(attribute.value)) return false;
      if (element.Attribute(attribute.name)) return Fail("attribute given twice");
      element.attributes.push_back(std::move(attribute));
    }
    return Content(element, depth);
  }

  bool Content(XmlElement& element, int depth) {
    for (;;) {
      if (i_ >= s_.size()) return Fail("element <" + element.name + "> not closed");
      if (At("</")) {
        i_ += 2;
        std::string name;
        if (!Name(name)) return false;
        if (name != element.name) return Fail("</" + name + "> closes <" + element.name + ">");
        SkipSpace();
        if (!At(">")) return Fail("\">\" expected");
        ++i_;
        return true;
      }
      if (At("<!--")) {
        if (!Comment()) return false;
      } else if (At("<![CDATA[")) {
        std::size_t start = i_ + 9;
        if (!SkipPast("]]>", "character data section")) return false;
        element.text += s_.substr(start, i_ - 3 - start);
      } else if (At("<?")) {
        if (!ProcessingInstruction()) return false;
      } else if (At("<")) {
        element.children.emplace_back();
        if (!Element(element.children.back(), depth + 1)) return false;
      } else if (At("&")) {
        if (!Reference(element.text)) return false;
      } else {
        element.text += s_[i_++];
      }
    }
  }

  const std::string& s_;
  std::size_t i_ = 0;
  std::string error_;
};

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
  std::size_t bad = FirstBadByte(text);
  if (bad != std::string::npos) {
    error_ = "not UTF-8 text at offset " + std::to_string(bad);
    return false;
  }
  Reader reader(text);
  XmlElement root;
  if (!reader.Document(root)) {
    error_ = reader.error();
    return false;
  }
  root_ = std::move(root);
  return true;
}

bool XmlDocument::Load(const std::string& path) {
  std::optional<std::string> bytes = detail::ReadWholeFile(path);
  if (!bytes) {
    root_.reset();
    error_ = "cannot read " + path;
    return false;
  }
  return Parse(*bytes);
}

}  // namespace kit
