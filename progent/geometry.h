// SPDX-License-Identifier: GPL-3.0-or-later
// Window places in the bottom-up desktop coordinates of progent's layout
// rules, dialog units, and their conversion to top-down pixels.
#pragma once

namespace progent {

/// A rectangle: x, y of one corner, then width and height.
struct Box {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const Box&) const = default;
};

/// The main window on a desktop of width w and height h: 2w/3 by 2h/3,
/// centred; x, y its lower-left corner measured from the desktop's
/// lower-left corner, y upwards.
Box MainWindowPlace(int w, int h);

/// A box placed bottom-up inside an area of the given height, as the same
/// box with y measured down from the area's top.
Box BottomUpToTopDown(const Box& box, int area_height);

/// The widths of a window frame's edges around its client area, title bar
/// included in top.
struct FrameEdges {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

/// The client area of a frame at frame (top-down) with the given edges; it
/// keeps at least one pixel each way.
Box ClientInFrame(const Box& frame, const FrameEdges& edges);

/// Dialog units of a font: a horizontal unit is a quarter of the average
/// character width, a vertical unit an eighth of the character height.
struct DialogUnits {
  int char_width = 0;   ///< Average character width in pixels.
  int char_height = 0;  ///< Character cell height in pixels.
  /// Horizontal dialog units to pixels, rounded to nearest.
  int X(int du) const { return (du * char_width * 2 + 4) / 8; }
  /// Vertical dialog units to pixels, rounded to nearest.
  int Y(int du) const { return (du * char_height * 2 + 8) / 16; }
  /// A control box (lower-left corner, bottom up, dialog units) inside a
  /// dialog of height dialog_cy dialog units, in top-down pixels. Edges are
  /// converted, not sizes, so controls that touch in units touch in pixels.
  Box ToPixels(const Box& du, int dialog_cy) const;
};

}  // namespace progent
