// The round-corner region covers what a Windows round-rectangle region of the same size covers.
#include "kit/wx/round_region.h"

#include <gtest/gtest.h>

namespace kitwx_test {
namespace {

// One check: a width by height region with the given corner ellipse size, a point in region
// coordinates and whether the region should contain it; what names the case in a failure.
struct RegionCase {
  const char* what;
  int width;
  int height;
  kit::Size corner;
  kit::Point point;
  bool inside;
};

TEST(RoundRegion, CoversTheRectangleLessItsCorners) {
  const RegionCase cases[] = {
      {"top-left corner pixel is cut", 100, 60, {16, 16}, {0, 0}, false},
      {"bottom-right corner pixel is cut", 100, 60, {16, 16}, {99, 59}, false},
      {"top-right corner pixel is cut", 100, 60, {16, 16}, {99, 0}, false},
      {"just inside the curve", 100, 60, {16, 16}, {3, 3}, true},
      {"edge middle stays", 100, 60, {16, 16}, {50, 0}, true},
      {"left edge below the curve stays", 100, 60, {16, 16}, {0, 8}, true},
      {"last column below the curve stays", 100, 60, {16, 16}, {99, 30}, true},
      {"nothing past the width", 100, 60, {16, 16}, {100, 30}, false},
      {"nothing past the height", 100, 60, {16, 16}, {50, 60}, false},
      {"wide ellipse cuts further along the top", 100, 60, {40, 8}, {6, 0}, false},
      {"wide ellipse leaves the side soon", 100, 60, {40, 8}, {0, 4}, true},
      {"a corner bigger than the window is clamped", 20, 10, {200, 200}, {10, 5}, true},
      {"no corner gives the full rectangle", 20, 10, {0, 0}, {0, 0}, true},
  };
  for (const RegionCase& c : cases) {
    // Each case builds a fresh region and asks it only about its one point.
    wxRegion region = kit::wxb::RoundRegion(c.width, c.height, c.corner);
    // Contains answers wxInRegion for a covered point; that is compared with inside, and streaming
    // what reports which case failed.
    EXPECT_EQ(region.Contains(c.point.x, c.point.y) == wxInRegion, c.inside) << c.what;
  }
}

}  // namespace
}  // namespace kitwx_test
