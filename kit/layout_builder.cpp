// Turns a layout (kit/LAYOUT.md) into a control tree.
#include "kit/core.h"

namespace kit {

namespace {

// Maps an element name to a new control. Image and Control both give a plain Control, and any
// other name gives null, which BuildChildren reports as an error.
std::unique_ptr<Control> MakeControl(const std::string& element) {
  if (element == "Button") return std::make_unique<Button>();
  if (element == "Option") return std::make_unique<Option>();
  if (element == "Text") return std::make_unique<Text>();
  if (element == "Progress") return std::make_unique<Progress>();
  if (element == "List") return std::make_unique<List>();
  if (element == "Browser") return std::make_unique<BrowserHost>();
  if (element == "Container") return std::make_unique<Container>();
  if (element == "Image" || element == "Control") return std::make_unique<Control>();
  return nullptr;
}

// Builds the children of element into parent; false with error set on an unknown element.
bool BuildChildren(const XmlElement& element, Container& parent, std::string& error) {
  // Stops at the first bad element and leaves the controls built so far in parent; CreateFromText
  // then drops the whole tree.
  for (const XmlElement& child : element.children) {
    std::unique_ptr<Control> control = MakeControl(child.name);
    if (!control) {
      error = "unknown element <" + child.name + ">";
      return false;
    }
    // In the tree first, so that an option's group reaches its siblings.
    Control* added = control.get();
    parent.Add(std::move(control));
    for (const XmlAttribute& attribute : child.attributes)
      added->SetAttribute(attribute.name, attribute.value);
    if (child.children.empty()) continue;
    // List rows are made at run time; only plain containers hold children in a layout.
    auto* container = dynamic_cast<Container*>(added);
    if (!container || dynamic_cast<List*>(container)) {
      error = "<" + child.name + "> cannot hold elements";
      return false;
    }
    if (!BuildChildren(child, *container, error)) return false;
  }
  return true;
}

// Reads two integers; missing ones become 0 and extra ones are ignored, so "400" gives 400 by 0.
Size ReadSize(const std::string& text) {
  std::vector<int> v = detail::ParseInts(text);
  v.resize(2, 0);
  return {v[0], v[1]};
}

}  // namespace

std::unique_ptr<Control> LayoutBuilder::Create(const std::string& skinFile, PaintManager& manager) {
  std::optional<std::string> text = ReadResource(skinFile);
  if (!text) {
    error_ = "skin file not found: " + skinFile;
    return nullptr;
  }
  std::unique_ptr<Control> root = CreateFromText(*text, manager);
  // The file name is put in front of the parse or layout error.
  if (!root) error_ = skinFile + ": " + error_;
  return root;
}

std::unique_ptr<Control> LayoutBuilder::CreateFromText(const std::string& xml, PaintManager& manager) {
  // Cleared first, so a success after a failure reports no error.
  error_.clear();
  XmlDocument document;
  if (!document.Parse(xml)) {
    error_ = document.Error();
    return nullptr;
  }
  const XmlElement& window = *document.Root();
  if (window.name != "Window") {
    error_ = "the root element is <" + window.name + ">, not <Window>";
    return nullptr;
  }
  auto root = std::make_unique<Container>();
  Size size;
  Rect caption;
  Size corner;
  for (const XmlAttribute& attribute : window.attributes) {
    if (attribute.name == "size") {
      size = ReadSize(attribute.value);
    } else if (attribute.name == "caption") {
      // Four integers, with missing ones set to 0 as ReadSize does: "0,0,0" gives an empty caption
      // rectangle.
      std::vector<int> v = detail::ParseInts(attribute.value);
      v.resize(4, 0);
      caption = {v[0], v[1], v[2], v[3]};
    } else if (attribute.name == "roundcorner") {
      corner = ReadSize(attribute.value);
    } else if (attribute.name == "background") {
      // The layout's background sets the root's bkimage; any other attribute not named above goes
      // to the root unchanged.
      root->SetAttribute("bkimage", attribute.value);
    } else {
      root->SetAttribute(attribute.name, attribute.value);
    }
  }
  // The manager's size, caption and corner are set only once the whole tree is built, so a failed
  // layout leaves them as they were.
  if (!BuildChildren(window, *root, error_)) return nullptr;
  manager.SetInitSize(size);
  manager.SetCaptionRect(caption);
  manager.SetRoundCorner(corner);
  return root;
}

}  // namespace kit
