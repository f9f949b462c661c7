// The wx application object and event loop the kit runs on.
#pragma once

class wxEventLoopBase;

namespace kit::wxb {

// Makes sure a GUI wx application exists (creating a minimal one when the program has none) and that an
// event loop is active; false when the toolkit cannot start, such as without a display.
bool StartToolkit();
// The active event loop (valid after StartToolkit).
wxEventLoopBase& EventLoop();

}  // namespace kit::wxb
