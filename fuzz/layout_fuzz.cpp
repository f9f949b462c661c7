// The window kit's XML reader and layout builder on any bytes.
#include <string>

#include "fuzz/harnesses.h"
#include "kit/kit.h"

namespace fuzz {

int FuzzLayout(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  kit::XmlDocument document;
  document.Parse(text);
  kit::PaintManager manager;
  kit::LayoutBuilder builder;
  builder.CreateFromText(text, manager);
  return 0;
}

}  // namespace fuzz
