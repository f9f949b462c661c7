// Draws a window's control tree from the kit's data: images per state, texts, progress bars, list rows.
#pragma once

#include <wx/dc.h>

#include "kit/kit.h"

namespace kit::wxb {

// The face every kit text is drawn with: it carries the CJK glyphs the launcher's texts need.
extern const char kFontFace[];

// Paints the window's client area where it meets dirty (client coordinates; the dc clips to it too).
void PaintWindow(wxDC& dc, Window& window, const Rect& dirty);

// The layout's "seethrough" colour of the window (0 for none): images of the window leave pixels of
// that colour undrawn, and the window's shape leaves out those of its background.
Colour SeeThroughColour(Window& window);

// wx colour of a kit colour (0xAARRGGBB).
wxColour ToWx(Colour colour);

// The ground of a browser host's loading surface: its own background colour, else its window's.
Colour LoadingGround(BrowserHost& host);

}  // namespace kit::wxb
