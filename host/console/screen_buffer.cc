// SPDX-License-Identifier: GPL-3.0-or-later
// The 25x80 cell buffer with the video rule for long texts.
#include "host/console/console.h"

namespace host::console {

// Holds the cells and cursor that the consoles show. Changes raise generation_, which the terminal
// console compares to skip needless repaints, while a start or cursor position off the screen is
// ignored without raising it.
void ScreenBuffer::Write(int row, int column, const uint8_t* text, size_t n,
                         uint8_t attr) {
  if (row < 0 || row >= kRows || column < 0 || column >= kColumns) return;
  for (size_t i = 0; i < n; ++i) {
    cells_[row][column].ch = text[i];
    cells_[row][column].attr = attr;
    // From row 24, column 78, "CDE" stores C and D, then E is dropped.
    if (++column == kColumns) {
      column = 0;
      if (++row == kRows) break;
    }
  }
  ++generation_;
}

void ScreenBuffer::Fill(int top, int left, int bottom, int right, uint8_t ch,
                        uint8_t attr) {
  if (top < 0) top = 0;
  if (left < 0) left = 0;
  if (bottom >= kRows) bottom = kRows - 1;
  if (right >= kColumns) right = kColumns - 1;
  for (int r = top; r <= bottom; ++r)
    for (int c = left; c <= right; ++c) cells_[r][c] = Cell{ch, attr};
  ++generation_;
}

void ScreenBuffer::SetCursor(int row, int column) {
  if (row < 0 || row >= kRows || column < 0 || column >= kColumns) return;
  cursor_row_ = row;
  cursor_column_ = column;
  ++generation_;
}

std::string ScreenBuffer::RowText(int row) const {
  // A blank row ends at -1 and gives an empty string.
  int last = kColumns - 1;
  while (last >= 0 && cells_[row][last].ch == ' ') --last;
  std::string out;
  for (int c = 0; c <= last; ++c) out += Cp437ToUtf8(cells_[row][c].ch);
  return out;
}

}  // namespace host::console
