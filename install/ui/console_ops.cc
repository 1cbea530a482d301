// SPDX-License-Identifier: GPL-3.0-or-later
// Console operations of the installer on the host console's cell buffer.
#include "install/ui/console_ops.h"

#include "install/runtime/end.h"

namespace install::ui {
namespace {

// Draws text, boxes and blanks into the cell buffer of the context's console and turns key presses
// into single codes. The drawing functions change the buffer without calling Present; ReadKey
// calls it before it waits, so what was drawn is shown at the next key read. Cursor moves go to
// the same buffer, through SetCursor, WriteChar and so ShowField.
constexpr uint8_t kTopLeft = 0xDA;
constexpr uint8_t kTopRight = 0xBF;
constexpr uint8_t kBottomLeft = 0xC0;
constexpr uint8_t kBottomRight = 0xD9;
constexpr uint8_t kHorizontal = 0xC4;
constexpr uint8_t kVertical = 0xB3;

host::console::ScreenBuffer& Screen(Context& context) {
  return context.console->screen();
}

// Texts are zero-terminated: nothing after an embedded NUL is shown.
size_t ShownLength(const std::string& text) {
  size_t end = text.find('\0');
  return end == std::string::npos ? text.size() : end;
}

// Takes column before row, while the buffer's Write takes row first.
void PutCell(Context& context, uint8_t ch, int column, int row) {
  Screen(context).Write(row, column, &ch, 1, kNormal);
}

void Blank(Context& context, int top, int left, int bottom, int right,
           uint8_t attr) {
  Screen(context).Fill(top, left, bottom, right, ' ', attr);
}

}  // namespace

void WriteText(Context& context, const std::string& text, uint8_t attr,
               int column, int row) {
  Screen(context).Write(row, column,
                        reinterpret_cast<const uint8_t*>(text.data()),
                        ShownLength(text), attr);
}

void WriteChar(Context& context, uint8_t ch, uint8_t attr, int column,
               int row) {
  Screen(context).Write(row, column, &ch, 1, attr);
  Screen(context).SetCursor(row, column);
}

void ShowField(Context& context, const std::string& text, int row, int column,
               int width) {
  WriteText(context, text, kNormal, column, row);
  int length = static_cast<int>(ShownLength(text));
  // Each blank goes through WriteChar, so the cursor follows: "AB" in a field of 5 at column 10
  // blanks 12 to 14 and leaves the cursor on 14. Text as long as the field or longer is not cut,
  // and the cursor stays.
  for (int x = column + length; x < column + width; ++x)
    WriteChar(context, ' ', kNormal, x, row);
}

void SetCursor(Context& context, int column, int row) {
  Screen(context).SetCursor(row, column);
}

void ClearScreen(Context& context) {
  Blank(context, 0, 0, host::console::kRows - 1, host::console::kColumns - 1,
        context.console->CursorAttribute());
}

int ClearScreenBright(Context& context) {
  Blank(context, 0, 0, host::console::kRows - 1, host::console::kColumns - 1,
        kBright);
  return 0;
}

void ClearRegion(Context& context, int row, int column, int height, int width) {
  if (height <= 0 || width <= 0) return;
  // Fill takes inclusive corners, hence the - 1.
  Blank(context, row, column, row + height - 1, column + width - 1, kNormal);
}

void DrawBox(Context& context, int row, int column, int height, int width) {
  int bottom = row + height - 1;
  int right = column + width - 1;
  // The order matters for boxes one row high or one column wide: later
  // edges overwrite earlier ones.
  PutCell(context, kTopLeft, column, row);
  for (int x = column + 1; x < right; ++x)
    PutCell(context, kHorizontal, x, row);
  PutCell(context, kTopRight, right, row);
  for (int y = row + 1; y < bottom; ++y) PutCell(context, kVertical, column, y);
  for (int y = row + 1; y < bottom; ++y) PutCell(context, kVertical, right, y);
  // With height 1, bottom equals row, and these corners replace the top ones.
  PutCell(context, kBottomLeft, column, bottom);
  PutCell(context, kBottomRight, right, bottom);
  for (int x = column + 1; x < right; ++x)
    PutCell(context, kHorizontal, x, bottom);
}

KeyCode ReadKey(Context& context, bool map) {
  context.console->Present();
  host::console::Key key;
  if (!context.console->ReadKey(&key)) EndInstaller(context, 2);
  uint8_t result = key.ch;
  // Done whatever map says. A typed semicolon is also 0x3B, so callers get the same code for both.
  if (key.ch == 0 && key.scan == kF1) result = kF1;
  // Tests result, not key.ch, so an F1 already turned into 0x3B is left alone.
  if (map && (result == 0x00 || result == 0xE0)) {
    switch (key.scan) {
      case kHome:
      case kUp:
      case kPageUp:
      case kLeft:
      case kRight:
      case kEnd:
      case kDown:
      case kPageDown:
        result = key.scan;
        break;
      default:
        break;
    }
  }
  // Characters from 0x80 up come out negative: an unmapped 0xE0 gives -32.
  return static_cast<int8_t>(result);
}

KeyCode WaitKey(Context& context) {
  for (;;) {
    KeyCode key = ReadKey(context, true);
    // Unmapped keys of character 0 are dropped here; those of character 0xE0 give -32 and are
    // returned.
    if (key != 0) return key;
  }
}

void FlushKeyboard(Context& context) { context.console->FlushKeys(); }

void Beep(Context& context) { context.console->Beep(); }

}  // namespace install::ui
