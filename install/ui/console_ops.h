// SPDX-License-Identifier: GPL-3.0-or-later
// Console operations of the installer: text with attributes, fields, boxes,
// blanking and key reads, on the host console's 25x80 buffer.
#pragma once

#include <cstdint>
#include <string>

#include "install/runtime/context.h"

namespace install::ui {

/// Signed result of ReadKey and WaitKey: the character byte as a signed 8-bit
/// value widened, or a mapped navigation scan code.
using KeyCode = int16_t;

constexpr KeyCode kEnter = 0x0D;
constexpr KeyCode kBackspace = 0x08;
constexpr KeyCode kF1 = 0x3B;
constexpr KeyCode kHome = 0x47;
constexpr KeyCode kUp = 0x48;
constexpr KeyCode kPageUp = 0x49;
constexpr KeyCode kLeft = 0x4B;
constexpr KeyCode kRight = 0x4D;
constexpr KeyCode kEnd = 0x4F;
constexpr KeyCode kDown = 0x50;
constexpr KeyCode kPageDown = 0x51;

constexpr uint8_t kNormal = 0x07;  ///< Light grey on black.
constexpr uint8_t kMarked = 0x70;  ///< Selected menu item.
constexpr uint8_t kMarkedCurrent =
    0x78;                          ///< Selected item under the menu cursor.
constexpr uint8_t kBright = 0x0F;  ///< The clear on the way out.

/// Writes the whole text at (row, column) with one attribute; the cursor stays.
void WriteText(Context& context, const std::string& text, uint8_t attr,
               int column, int row);
/// Writes one character and puts the cursor on it.
void WriteChar(Context& context, uint8_t ch, uint8_t attr, int column, int row);
/// Writes text, then blanks the rest of a field of `width` columns.
void ShowField(Context& context, const std::string& text, int row, int column,
               int width);
/// Moves the hardware cursor; a position outside the screen is ignored.
void SetCursor(Context& context, int column, int row);
/// Blanks the screen with the cursor attribute's low byte.
void ClearScreen(Context& context);
/// Blanks the screen with attribute 0x0F; returns 0 (the exit status of a
/// normal end).
int ClearScreenBright(Context& context);
/// Blanks rows row..row + height - 1, columns column..column + width - 1
/// with 0x07; nothing when height or width is not positive.
void ClearRegion(Context& context, int row, int column, int height, int width);
/// Single-line frame with outer corners (row, column) and
/// (row + height - 1, column + width - 1); the inside is not touched.
void DrawBox(Context& context, int row, int column, int height, int width);
/// Shows the screen and waits for a key: the character byte as a signed
/// value; F1 gives 0x3B; with map set, the navigation keys of character 0 or
/// 0xE0 give their scan codes. When the keys run out, ends the installer with
/// code 2.
KeyCode ReadKey(Context& context, bool map);
/// ReadKey with map set, repeated until the result is not 0.
KeyCode WaitKey(Context& context);
/// Discards keys typed ahead.
void FlushKeyboard(Context& context);
/// The audible signal.
void Beep(Context& context);

}  // namespace install::ui
