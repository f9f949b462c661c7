// A frame's first picture, given to the window system before the frame is mapped.
//
// The X server paints a newly mapped window with the window's background at once; the toolkit paints it
// only when the map has come back to the program as an expose event, which on a busy machine can take
// seconds, and meanwhile the window is black. With the window's own picture as its background, the very
// first frame on the screen already shows the skin.
#pragma once

class wxImage;
class wxRegion;
class wxTopLevelWindow;

namespace kit::wxb {

// Makes picture (the frame's client area, top-left aligned) the frame's native background, and shape
// (empty: none) its native shape at once: the toolkit would give the shape only after the map. False
// when the window system offers no such thing (not X11, or its libraries are not loaded); the frame then
// shows what it showed before.
bool SetMapBackground(wxTopLevelWindow& frame, const wxImage& picture, const wxRegion& shape);

}  // namespace kit::wxb
