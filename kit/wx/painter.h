// Draws a window's control tree from the kit's data: images per state, texts, progress bars, list rows.
#pragma once

#include <wx/dc.h>

#include "kit/kit.h"

namespace kit::wxb {

// The face every kit text is drawn with: it carries the CJK glyphs the launcher's texts need.
extern const char kFontFace[];

// Paints the whole client area of the window (the dc clips to what needs repainting).
void PaintWindow(wxDC& dc, Window& window);

// wx colour of a kit colour (0xAARRGGBB).
wxColour ToWx(Colour colour);

}  // namespace kit::wxb
