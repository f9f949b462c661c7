// The layout variant chosen once from the screen size, the skin file names of each variant, and where
// the overlaid child windows lie on the main window.
#pragma once

#include <string>

#include "platform/platform.h"

namespace launcher {

enum class SkinVariant { Full = 0, Medium = 1, Small = 2 };

SkinVariant ChooseSkinVariant(const platform::DisplayMode& mode);

// "news.xml" -> "news.xml", "news_720.xml" or "news_600.xml".
std::string SkinFileFor(const std::string& plainName, SkinVariant variant);

// An (x, y) offset from the main window's top-left corner.
struct ChildOffset {
  int x = 0;
  int y = 0;
};

struct ChildOffsets {
  ChildOffset newsOffset;
  ChildOffset news2Offset;
  ChildOffset topOffset;
  ChildOffset updateOffset;
  ChildOffset serverPopupOffset;  // y is rewritten by every placement of the popup
};

ChildOffsets OffsetsFor(SkinVariant variant);

}  // namespace launcher
