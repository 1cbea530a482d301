// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the console operations: fields, boxes, blanking and key reads.
#include "install/ui/console_ops.h"

#include <gtest/gtest.h>

#include "install/testing/test_context.h"

namespace install::ui {
namespace {

using host::console::Key;
using testing::TestContext;

// Checks the console operations against the cells, attributes and cursor of a fake console, and
// key reads against pushed keys. Each test builds its own TestContext, which also makes the end of
// the installer throw Ended. Most drawing tests first fill the screen with 'x', so that a cell
// left alone can be told from one blanked. Two tests put an AttributeConsole in the context to see
// the clear attribute and the Present calls.
TEST(ConsoleOps, ShowFieldBlanksTheRestAndLeavesTheCursorOnTheLastBlank) {
  struct Case {
    const char* text;
    int width;
    const char* cells;  // 8 cells from the field's start.
    int cursor_column;  // -1: the cursor stays where it was.
  } cases[] = {
      {"AB", 5, "AB   xxx", 14},
      {"", 3, "   xxxxx", 12},
      {"ABCDE", 5, "ABCDExxx", -1},
      {"ABCDEFG", 5, "ABCDEFGx", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TestContext t;
    t.Fill('x');
    // Parks the cursor away from the field, at row 20, column 70, so the -1 cases can tell a
    // cursor that never moved.
    SetCursor(t.context, 70, 20);
    ShowField(t.context, c.text, 3, 10, c.width);
    // Eight cells reach past the field of 5: "ABCDEFG" shows all seven letters and leaves one 'x'.
    EXPECT_EQ(t.Chars(3, 10, 8), c.cells);
    EXPECT_EQ(t.Attr(3, 10), kNormal);
    if (c.cursor_column < 0) {
      EXPECT_EQ(t.CursorRow(), 20);
      EXPECT_EQ(t.CursorColumn(), 70);
    } else {
      EXPECT_EQ(t.CursorRow(), 3);
      EXPECT_EQ(t.CursorColumn(), c.cursor_column);
    }
  }
}

TEST(ConsoleOps, WriteCharMovesTheCursorOntoTheCellAndWriteTextDoesNot) {
  TestContext t;
  // Columns 76 to 79 take "HELL", so the fifth letter runs over the row's end.
  WriteText(t.context, "HELLO", kMarked, 76, 2);
  EXPECT_EQ(t.Chars(2, 76, 4), "HELL");
  EXPECT_EQ(t.Chars(3, 0, 1), "O");  // Past column 79 on the next row.
  EXPECT_EQ(t.Attr(3, 0), kMarked);
  EXPECT_EQ(t.CursorRow(), 0);
  EXPECT_EQ(t.CursorColumn(), 0);
  WriteChar(t.context, 'Z', kNormal, 40, 12);
  EXPECT_EQ(t.Ch(12, 40), 'Z');
  EXPECT_EQ(t.CursorRow(), 12);
  EXPECT_EQ(t.CursorColumn(), 40);
}

TEST(ConsoleOps, DrawBoxFramesWithoutTouchingTheInside) {
  TestContext t;
  t.Fill('x');
  // Covers rows 2 to 5 and columns 3 to 8; the checks below also read the cells just outside.
  DrawBox(t.context, 2, 3, 4, 6);
  EXPECT_EQ(t.Chars(2, 3, 6), "\xDA\xC4\xC4\xC4\xC4\xBF");
  EXPECT_EQ(t.Chars(3, 3, 6), "\xB3xxxx\xB3");
  EXPECT_EQ(t.Chars(4, 3, 6), "\xB3xxxx\xB3");
  EXPECT_EQ(t.Chars(5, 3, 6), "\xC0\xC4\xC4\xC4\xC4\xD9");
  EXPECT_EQ(t.Chars(1, 2, 8), "xxxxxxxx");
  EXPECT_EQ(t.Chars(6, 2, 8), "xxxxxxxx");
  EXPECT_EQ(t.Ch(3, 2), 'x');
  EXPECT_EQ(t.Ch(3, 9), 'x');
  EXPECT_EQ(t.Attr(2, 3), kNormal);
}

TEST(ConsoleOps, DrawBoxDrawsEdgesInOrder) {
  TestContext t;
  t.Fill('x');
  DrawBox(t.context, 10, 0, 2, 4);  // Height 2: top and bottom edges only.
  // Both vertical loops start at row 11, which is already the bottom, so they draw nothing.
  EXPECT_EQ(t.Chars(10, 0, 5), "\xDA\xC4\xC4\xBFx");
  EXPECT_EQ(t.Chars(11, 0, 5), "\xC0\xC4\xC4\xD9x");
  DrawBox(t.context, 20, 0, 1, 4);  // Height 1: the bottom edge is drawn last.
  EXPECT_EQ(t.Chars(20, 0, 5), "\xC0\xC4\xC4\xD9x");
  EXPECT_EQ(t.Chars(21, 0, 5), "xxxxx");
}

// Reports a cursor attribute unlike kNormal and kBright, so a clear that used a fixed attribute
// would fail, and counts Present calls.
class AttributeConsole : public host::console::FakeConsole {
 public:
  uint8_t CursorAttribute() const override { return 0x1E; }
  void Present() override { ++presents; }
  int presents = 0;
};

TEST(ConsoleOps, ClearsUseTheirAttributes) {
  TestContext t;
  AttributeConsole console;
  // From here the operations reach the local console; t.console gets nothing.
  t.context.console = &console;
  ClearScreen(t.context);
  EXPECT_EQ(console.screen().at(0, 0).attr, 0x1E);
  EXPECT_EQ(console.screen().at(24, 79).attr, 0x1E);
  EXPECT_EQ(console.screen().at(24, 79).ch, ' ');
  EXPECT_EQ(ClearScreenBright(t.context), 0);
  EXPECT_EQ(console.screen().at(12, 40).attr, kBright);

  console.screen().Fill(0, 0, 24, 79, 'x', 0x1E);
  // Blanks rows 5 and 6, columns 10 to 12. The substrings start at column 9 and take five cells,
  // so each shows one untouched cell on either side.
  ClearRegion(t.context, 5, 10, 2, 3);
  EXPECT_EQ(console.screen().RowText(4).substr(9, 5), "xxxxx");
  EXPECT_EQ(console.screen().RowText(5).substr(9, 5), "x   x");
  EXPECT_EQ(console.screen().RowText(6).substr(9, 5), "x   x");
  EXPECT_EQ(console.screen().RowText(7).substr(9, 5), "xxxxx");
  EXPECT_EQ(console.screen().at(5, 10).attr, kNormal);
  ClearRegion(t.context, 5, 10, 0, 3);  // Nothing to blank.
  ClearRegion(t.context, 5, 10, 3, -1);
  EXPECT_EQ(console.screen().RowText(7).substr(9, 5), "xxxxx");
}

TEST(ConsoleOps, ReadKeyMapsKeysToCodes) {
  // Some codes coincide: 'P' is 0x50, the value of kDown, and ';' is 0x3B, the value of kF1. The
  // expected values keep those overlaps. The last case shows that the scan code counts only when
  // the character is 0 or 0xE0.
  struct Case {
    const char* what;
    Key key;
    bool map;
    KeyCode expected;
  } cases[] = {
      {"Enter", {0x0D, 0x1C}, true, kEnter},
      {"F1 unmapped", {0x00, 0x3B}, false, kF1},
      {"F1 mapped", {0x00, 0x3B}, true, kF1},
      {"semicolon", {';', 0x27}, true, kF1},
      {"grey Up unmapped", {0xE0, 0x48}, false, -32},
      {"grey Up mapped", {0xE0, 0x48}, true, kUp},
      {"keypad Up mapped", {0x00, 0x48}, true, kUp},
      {"keypad Up unmapped", {0x00, 0x48}, false, 0},
      {"grey Home", {0xE0, 0x47}, true, kHome},
      {"grey Page Up", {0xE0, 0x49}, true, kPageUp},
      {"grey Left", {0xE0, 0x4B}, true, kLeft},
      {"grey Right", {0xE0, 0x4D}, true, kRight},
      {"grey End", {0xE0, 0x4F}, true, kEnd},
      {"keypad Down", {0x00, 0x50}, true, kDown},
      {"grey Page Down", {0xE0, 0x51}, true, kPageDown},
      {"keypad 5 is not mapped", {0x00, 0x4C}, true, 0},
      {"keypad plus is not mapped", {0x00, 0x4E}, true, 0},
      {"grey Insert", {0xE0, 0x52}, true, -32},
      {"F2", {0x00, 0x3C}, true, 0},
      {"capital P", {'P', 0x19}, true, kDown},
      {"character 0x82", {0x82, 0x00}, true, -126},
      {"character 0xFF", {0xFF, 0x00}, false, -1},
      {"a letter with a navigation scan code", {'x', 0x48}, true, 'x'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestContext t;
    t.console.Push(c.key);
    EXPECT_EQ(ReadKey(t.context, c.map), c.expected);
  }
}

TEST(ConsoleOps, WaitKeySwallowsUnmappedExtendedKeys) {
  TestContext t;
  // Nine keys, F2 to F10, each with character 0 and no mapping.
  for (uint8_t scan = 0x3C; scan <= 0x44; ++scan) t.console.Push({0, scan});
  t.console.Push({0x00, 0x4C});
  t.console.Push(host::console::kKeyInsert);
  t.console.Push(host::console::kKeyF1);
  EXPECT_EQ(WaitKey(t.context), -32);
  // Nine function keys, keypad 5 and Insert make 11 reads; F1 is still queued for the next call.
  EXPECT_EQ(t.console.reads(), 11);
  EXPECT_EQ(WaitKey(t.context), kF1);
  EXPECT_EQ(t.console.beeps(), 0);
}

TEST(ConsoleOps, ReadKeyShowsTheScreenAndEndsWhenKeysRunOut) {
  TestContext t;
  AttributeConsole console;
  t.context.console = &console;
  // The only key pushed, so the WaitKey below finds none and must end the installer.
  console.Push(host::console::kKeyEnter);
  EXPECT_EQ(ReadKey(t.context, true), kEnter);
  EXPECT_EQ(console.presents, 1);
  try {
    WaitKey(t.context);
    ADD_FAILURE() << "WaitKey returned without a key";
  } catch (const testing::Ended& end) {
    // The hook set by TestContext throws Ended out of ReadKey, through WaitKey's loop.
    EXPECT_EQ(end.code, 2);
  }
  EXPECT_TRUE(console.finished());
}

TEST(ConsoleOps, FlushAndBeepReachTheConsole) {
  TestContext t;
  FlushKeyboard(t.context);
  Beep(t.context);
  Beep(t.context);
  EXPECT_EQ(t.console.flushes(), 1);
  EXPECT_EQ(t.console.beeps(), 2);
}

}  // namespace
}  // namespace install::ui
