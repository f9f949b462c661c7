// The region of a window with round corners.
#pragma once

#include <wx/region.h>

#include "kit/kit.h"

namespace kit::wxb {

// A width x height rectangle whose corners are quarter ellipses of corner.cx x corner.cy, built row by
// row so that it matches the pixels a Windows round-rectangle region covers.
wxRegion RoundRegion(int width, int height, Size corner);

}  // namespace kit::wxb
