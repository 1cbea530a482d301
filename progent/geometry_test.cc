// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the main window's place and the dialog-unit conversion.
#include "progent/geometry.h"

#include <gtest/gtest.h>

namespace progent {
namespace {

TEST(Geometry, MainWindowIsTwoThirdsOfTheDesktopCentred) {
  struct Case {
    int w, h;
    Box bottom_up, top_down;
  } cases[] = {
      {640, 480, {107, 80, 426, 320}, {107, 80, 426, 320}},
      {1024, 768, {171, 128, 682, 512}, {171, 128, 682, 512}},
      {801, 601, {133, 100, 534, 400}, {133, 101, 534, 400}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    Box b = MainWindowPlace(c.w, c.h);
    EXPECT_EQ(b, c.bottom_up);
    EXPECT_EQ(BottomUpToTopDown(b, c.h), c.top_down);
  }
}

TEST(Geometry, TheFrameNotTheClientAreaTakesThePlace) {
  const Box frame{107, 80, 426, 320};
  struct Case {
    FrameEdges edges;
    Box client;
  } cases[] = {
      {{0, 0, 0, 0}, {107, 80, 426, 320}},    // no window manager
      {{1, 20, 1, 1}, {108, 100, 424, 299}},  // border and title bar
      {{4, 24, 6, 8}, {111, 104, 416, 288}},  // uneven edges
      {{300, 200, 300, 200}, {407, 280, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.edges.left << "," << c.edges.top);
    EXPECT_EQ(ClientInFrame(frame, c.edges), c.client);
  }
}

TEST(Geometry, DialogUnitsBecomeTopDownPixels) {
  DialogUnits du{8, 16};  // 2 px per horizontal unit, 2 px per vertical unit
  // A dialog 114 units high: a control at the bottom ends at its lower edge.
  EXPECT_EQ(du.ToPixels({12, 7, 86, 88}, 114), (Box{24, 38, 172, 176}));
  EXPECT_EQ(du.ToPixels({0, 0, 10, 10}, 114), (Box{0, 208, 20, 20}));
  EXPECT_EQ(du.ToPixels({0, 104, 10, 10}, 114), (Box{0, 0, 20, 20}));

  // Odd font sizes round each edge; neighbours in units stay neighbours.
  DialogUnits odd{7, 15};
  Box left = odd.ToPixels({10, 10, 15, 9}, 56),
      right = odd.ToPixels({25, 19, 15, 9}, 56);
  EXPECT_EQ(left.x + left.width, right.x);
  EXPECT_EQ(right.y + right.height, left.y);
}

}  // namespace
}  // namespace progent
