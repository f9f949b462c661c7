#include "kit/wx/round_region.h"

#include <algorithm>
#include <cmath>

namespace kit::wxb {

wxRegion RoundRegion(int width, int height, Size corner) {
  if (width <= 0 || height <= 0) return wxRegion();
  const double rx = std::min(corner.cx, width) / 2.0;
  const double ry = std::min(corner.cy, height) / 2.0;
  if (rx <= 0 || ry <= 0) return wxRegion(0, 0, width, height);

  // How far row y is cut in at each side: on the ellipse through the corner's quarter, measured at the
  // row's middle.
  auto inset = [&](int y) {
    double fromEdge = std::min(y + 0.5, height - y - 0.5);
    if (fromEdge >= ry) return 0;
    double dy = (ry - fromEdge) / ry;
    double dx = rx * std::sqrt(std::max(0.0, 1.0 - dy * dy));
    return static_cast<int>(std::lround(rx - dx));
  };

  wxRegion region;
  int y = 0;
  while (y < height) {
    // Rows with the same inset make one rectangle.
    int cut = inset(y);
    int end = y + 1;
    while (end < height && inset(end) == cut) ++end;
    if (width - 2 * cut > 0) region.Union(cut, y, width - 2 * cut, end - y);
    y = end;
  }
  return region;
}

}  // namespace kit::wxb
