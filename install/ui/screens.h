// SPDX-License-Identifier: GPL-3.0-or-later
// Control-file screens: drawing, erasing and the $(NAME) / $(CUR) expansion.
#pragma once

#include <cstdint>
#include <string>

#include "install/runtime/context.h"

namespace install::ui {

/// Draws the screen of that name; nothing when there is none. Never clears
/// first.
void ShowScreen(Context& context, const std::string& name);
/// Draws one screen (none draws nothing and leaves the cursor), then puts the
/// cursor at screen_cursor. Also the executor of a screen-name command.
void DrawScreen(Context& context, const script::Screen* screen);
/// Blanks the whole rows that the named screen occupies.
void EraseScreen(Context& context, const std::string& name);
/// Replaces $(NAME) by definition values and records $(CUR) in screen_cursor
/// (row, column + position - 1) for text to be written at (row, column).
std::string ExpandText(Context& context, const std::string& text, int row,
                       int column);

}  // namespace install::ui
