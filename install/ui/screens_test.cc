// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of screen drawing, erasing and the $(NAME) / $(CUR) expansion.
#include "install/ui/screens.h"

#include <gtest/gtest.h>

#include "install/testing/test_context.h"
#include "install/ui/console_ops.h"

namespace install::ui {
namespace {

using testing::TestContext;

// Checks expansion through the returned text and screen_cursor, and drawing and erasing through
// the cells and cursor of the fake console. Every test builds its own definitions and screens in a
// fresh TestContext. Where untouched cells matter, the console is first filled with 'x', so that a
// stray write or blank shows.
TEST(ExpandText, ReplacesReferencesAndRecordsTheField) {
  // Both names get a definition below, so the 48-character one stays literal because of its length
  // and not because it is unknown.
  const std::string long_name(47, 'L');
  const std::string too_long(48, 'L');
  struct Case {
    std::string text;
    std::string expected;
    int cursor_column;  // -1: screen_cursor untouched.
  } cases[] = {
      {"Hello $(NAME)!", "Hello Acme!", -1},
      {"$(name) in lower case", "Acme in lower case", -1},
      {"$(A)", "$(B)", -1},  // Values are not scanned again.
      {"$(MISSING) x", "$(MISSING) x", -1},
      {"$(NAME", "$(NAME", -1},
      {"$ (NAME)", "$ (NAME)", -1},
      {"$$(NAME)", "$Acme", -1},
      {"$(MISSING$(NAME)", "$(MISSINGAcme", -1},
      {"$()", "$()", -1},
      {"[$(EMPTY)]", "[]", -1},
      {"$(" + long_name + ")", "long", -1},
      {"$(" + too_long + ")", "$(" + too_long + ")", -1},
      {"$(CUR)", "", 9},  // One column left of where the marker stood.
      {"Path: $(cur)", "Path: ", 15},
      {"$(NAME)$(CUR)!", "Acme!", 13},
      {"$(CUR)a$(CUR)", "a", 10},  // The last marker wins.
  };
  // In "$(MISSING$(NAME)" the first name runs to the only ')' and is unknown; scanning goes on
  // right after its '$' and still finds the inner reference. For "$(NAME)$(CUR)!" the marker
  // follows the four characters of "Acme", so the column is 10 + 4 - 1 = 13.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TestContext t;
    t.Define("NAME", "Acme");
    t.Define("A", "$(B)");
    t.Define("B", "bee");
    t.Define("EMPTY", "");
    t.Define(long_name, "long");
    t.Define(too_long, "too long");
    // No case records row 7 or column 7, so an untouched cursor cannot be mistaken for a recorded
    // one.
    t.context.state.screen_cursor = {7, 7};
    EXPECT_EQ(ExpandText(t.context, c.text, 5, 10), c.expected);
    const ScreenCursor& cursor = t.context.state.screen_cursor;
    if (c.cursor_column < 0) {
      EXPECT_EQ(cursor.row, 7);
      EXPECT_EQ(cursor.column, 7);
    } else {
      EXPECT_EQ(cursor.row, 5);
      EXPECT_EQ(cursor.column, c.cursor_column);
    }
  }
}

TEST(ExpandText, GrowsPastAnyFixedBuffer) {
  TestContext t;
  t.Define("BIG", std::string(300, 'v'));
  // Two values of 300 characters and the two angle brackets make 602.
  EXPECT_EQ(ExpandText(t.context, "<$(BIG)$(BIG)>", 0, 0).size(), 602u);
}

TEST(DrawScreen, DrawsExpandedLinesThenPlacesTheCursor) {
  TestContext t;
  t.Fill('x');
  t.Define("DIR", "C:\\APPS");
  const script::Screen* screen =
      t.AddScreen("ASK", 4, 10,
                  {"Install to $(DIR)?", "Path: $(CUR)", std::string(75, 'w')});
  DrawScreen(t.context, screen);
  EXPECT_EQ(t.Chars(4, 9, 20), "xInstall to C:\\APPS?");
  EXPECT_EQ(t.Attr(4, 10), kNormal);
  EXPECT_EQ(t.Chars(5, 10, 7), "Path: x");  // The marker writes nothing.
  // A line longer than the rest of the row continues on the next one.
  EXPECT_EQ(t.Chars(6, 75, 5), "wwwww");
  // Of the 75 characters, 70 fit in columns 10 to 79 of row 6; five go on to row 7, and its cell 5
  // keeps the fill.
  EXPECT_EQ(t.Chars(7, 0, 6), "wwwwwx");
  // The marker was on the second line, yet the third is written after it, so the cursor must be
  // placed once all lines are out.
  EXPECT_EQ(t.CursorRow(), 5);
  EXPECT_EQ(t.CursorColumn(), 15);
}

TEST(DrawScreen, EmptyScreenOnlyMovesTheCursorAndNullDoesNothing) {
  TestContext t;
  // Differs from the console's own start position of 0, 0, so a null screen that moved the cursor
  // would be noticed.
  t.context.state.screen_cursor = {12, 34};
  const script::Screen* empty = t.AddScreen("EMPTY", 3, 3, {});
  DrawScreen(t.context, nullptr);
  EXPECT_EQ(t.CursorRow(), 0);
  EXPECT_EQ(t.CursorColumn(), 0);
  DrawScreen(t.context, empty);
  EXPECT_EQ(t.CursorRow(), 12);
  EXPECT_EQ(t.CursorColumn(), 34);
}

TEST(ShowScreen, FindsByNameWithoutCaseAndIgnoresUnknownNames) {
  TestContext t;
  t.Fill('x');
  t.AddScreen("WELCOME", 2, 0, {"Hi"});
  ShowScreen(t.context, "nosuch");
  ShowScreen(t.context, "");
  EXPECT_EQ(t.Chars(2, 0, 2), "xx");
  ShowScreen(t.context, "welcome");
  EXPECT_EQ(t.Chars(2, 0, 3), "Hix");  // Nothing is cleared around it.
}

TEST(EraseScreen, BlanksWholeRowsOfTheScreen) {
  TestContext t;
  t.Fill('x');
  t.context.state.screen_cursor = {20, 5};
  // The screen starts at column 40, but its two lines must blank rows 8 and 9 from column 0.
  t.AddScreen("NOTE", 8, 40, {"short", "$(CUR)"});
  EraseScreen(t.context, "nosuch");
  EXPECT_EQ(t.Chars(8, 0, 80), std::string(80, 'x'));
  EraseScreen(t.context, "note");
  EXPECT_EQ(t.Chars(7, 0, 80), std::string(80, 'x'));
  EXPECT_EQ(t.Chars(8, 0, 80), std::string(80, ' '));
  EXPECT_EQ(t.Chars(9, 0, 80), std::string(80, ' '));
  EXPECT_EQ(t.Chars(10, 0, 80), std::string(80, 'x'));
  // Lines are not expanded, so the marker did not move the cursor.
  EXPECT_EQ(t.context.state.screen_cursor.row, 20);
  EXPECT_EQ(t.CursorRow(), 20);
  EXPECT_EQ(t.CursorColumn(), 5);
}

}  // namespace
}  // namespace install::ui
