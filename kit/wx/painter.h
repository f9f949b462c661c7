// Draws a window's control tree from the kit's data: images per state, texts, progress bars, list rows.
#pragma once

#include <wx/dc.h>

#include "kit/kit.h"

namespace kit::wxb {

// The face every kit text is drawn with: it carries the CJK glyphs the launcher's texts need.
extern const char kFontFace[];

// Paints the window's client area where it meets dirty (client coordinates; the dc clips to it too).
void PaintWindow(wxDC& dc, Window& window, const Rect& dirty);

// wx colour of a kit colour (0xAARRGGBB).
wxColour ToWx(Colour colour);

}  // namespace kit::wxb
