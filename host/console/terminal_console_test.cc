// SPDX-License-Identifier: GPL-3.0-or-later
// Which row of the screen a terminal one row short leaves out.
#include "host/console/terminal_console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/console/console.h"

namespace host::console {
namespace {

TEST(HiddenRow, LeavesOutTheLowestBlankRowElseTheFurthestFromTheCursor) {
  // One character per screen row, from row 0: x has text, . is blank.
  const std::string full(kRows, 'x');
  const struct {
    const char* what;
    std::string rows;
    int cursor_row;
    int terminal_rows;
    int hidden;
  } cases[] = {
      {"every row fits", "x.......................x", 0, 25, -1},
      {"blank bottom row", "x....x...................", 5, 24, 24},
      {"text on the bottom row", "x.......................x", 0, 24, 23},
      {"the cursor's blank row is passed over", "x......................xx", 22,
       24, 21},
      {"the only blank row holds the cursor", "xxxxxxxxxxxxxxxxxxxxxxx.x", 23,
       24, 0},
      {"full screen, cursor at the top", full, 2, 24, 24},
      {"full screen, cursor at the bottom", full, 20, 24, 0},
      {"full screen, cursor in the middle", full, 12, 24, 24},
      {"a shorter terminal still leaves out one", "x.......................x",
       0, 20, 23},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(c.rows.size(), static_cast<size_t>(kRows));
    ScreenBuffer screen;
    // A blank row may still have colour: only characters count.
    screen.Fill(0, 0, kRows - 1, kColumns - 1, ' ', 0x1F);
    const uint8_t x = 'x';
    for (int row = 0; row < kRows; ++row)
      if (c.rows[row] == 'x') screen.Write(row, 79, &x, 1, 0x07);
    screen.SetCursor(c.cursor_row, 0);
    EXPECT_EQ(HiddenRow(screen, c.terminal_rows), c.hidden);
  }
}

}  // namespace
}  // namespace host::console
