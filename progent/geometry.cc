// SPDX-License-Identifier: GPL-3.0-or-later
// Main window place and dialog-unit conversion.
#include "progent/geometry.h"

namespace progent {

// Integer arithmetic for window and control boxes, flipping between bottom-up and top-down y;
// halves are rounded down separately, so a desktop 801 wide gives x = 400 - 267 = 133.
Box MainWindowPlace(int w, int h) {
  Box b;
  b.width = 2 * w / 3;
  b.height = 2 * h / 3;
  b.x = w / 2 - b.width / 2;
  b.y = h / 2 - b.height / 2;
  return b;
}

Box BottomUpToTopDown(const Box& box, int area_height) {
  return {box.x, area_height - box.y - box.height, box.width, box.height};
}

Box ClientInFrame(const Box& frame, const FrameEdges& edges) {
  Box client{frame.x + edges.left, frame.y + edges.top,
             frame.width - edges.left - edges.right,
             frame.height - edges.top - edges.bottom};
  if (client.width < 1) client.width = 1;
  if (client.height < 1) client.height = 1;
  return client;
}

// At 2 pixels per unit, y 7 and height 88 in a dialog of 114 give top 190, so y = 228 - 190 = 38.
Box DialogUnits::ToPixels(const Box& du, int dialog_cy) const {
  int left = X(du.x), right = X(du.x + du.width);
  int bottom = Y(du.y), top = Y(du.y + du.height);
  return {left, Y(dialog_cy) - top, right - left, top - bottom};
}

}  // namespace progent
