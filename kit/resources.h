// The skin: where its files are, the XML reader of layouts and the builder of control trees.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kit {

class Control;
class PaintManager;

// Process-wide places of the skin: the instance folder (the executable's own by default), the resource
// folder (the instance folder by default) and the resource zip inside it ("bt.dat"). Without a zip, or
// when the zip file does not exist, resources are read from the resource folder itself.
void SetInstancePath(const std::string& folder);
std::string GetInstancePath();  // ends with the separator
void SetResourcePath(const std::string& folder);
std::string GetResourcePath();                 // ends with the separator
void SetResourceZip(const std::string& name);  // relative to the resource folder, or absolute
std::string GetResourceZip();
// The bytes of a skin file or image ("images/a.png" or "images\a.png"); nullopt when missing.
std::optional<std::string> ReadResource(const std::string& name);

// The XML reader of layouts: UTF-8 text, elements, attributes and children in document order. It refuses
// anything that is not well-formed, so a scrambled file never reads as a document.
struct XmlAttribute {
  std::string name;
  std::string value;
};

struct XmlElement {
  std::string name;
  std::vector<XmlAttribute> attributes;
  std::vector<XmlElement> children;
  std::string text;  // character data directly inside the element

  const std::string* Attribute(const std::string& attributeName) const;
};

class XmlDocument {
 public:
  bool Parse(const std::string& text);
  bool Load(const std::string& path);  // a file on disk
  const XmlElement* Root() const { return root_ ? &*root_ : nullptr; }
  const std::string& Error() const { return error_; }

 private:
  std::optional<XmlElement> root_;
  std::string error_;
};

// Builds a control tree from a layout (format in kit/LAYOUT.md) and sets the window's caption,
// round corners and size on the paint manager.
class LayoutBuilder {
 public:
  std::unique_ptr<Control> Create(const std::string& skinFile, PaintManager& manager);
  std::unique_ptr<Control> CreateFromText(const std::string& xml, PaintManager& manager);
  const std::string& GetError() const { return error_; }

 private:
  std::string error_;
};

}  // namespace kit
