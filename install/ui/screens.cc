// SPDX-License-Identifier: GPL-3.0-or-later
// Drawing and erasing control-file screens, and the $(NAME) / $(CUR)
// expansion of their lines.
#include "install/ui/screens.h"

#include <algorithm>
#include <climits>

#include "install/ui/console_ops.h"

namespace install::ui {
namespace {

// Longest reference name that is looked up; longer ones stay literal.
constexpr size_t kMaxReferenceName = 47;

// Puts control-file screens on the console and blanks them again. Drawing expands each line and
// writes it on its own row; erasing walks the same lines only to count rows. Expansion also places
// the cursor: $(CUR) stores a position in context.state.screen_cursor, and drawing and erasing
// both finish by moving the console cursor there. That state outlives the call, so a screen
// without a marker reuses the position stored last.
int16_t ToInt16(long value) {
  return static_cast<int16_t>(std::clamp<long>(value, INT16_MIN, INT16_MAX));
}

}  // namespace

void ShowScreen(Context& context, const std::string& name) {
  DrawScreen(context, script::FindScreen(context.state.script, name));
}

void DrawScreen(Context& context, const script::Screen* screen) {
  if (!screen) return;
  int row = screen->row;
  for (const script::ScreenLine* line = screen->lines; line;
       line = line->next, ++row) {
    std::string text = ExpandText(context, line->text, row, screen->column);
    WriteText(context, text, kNormal, screen->column, row);
  }
  const ScreenCursor& cursor = context.state.screen_cursor;
  SetCursor(context, cursor.column, cursor.row);
}

void EraseScreen(Context& context, const std::string& name) {
  const script::Screen* screen = script::FindScreen(context.state.script, name);
  if (!screen) return;
  const std::string blanks(host::console::kColumns, ' ');
  int row = screen->row;
  for (const script::ScreenLine* line = screen->lines; line;
       line = line->next, ++row)
    WriteText(context, blanks, kNormal, 0, row);
  const ScreenCursor& cursor = context.state.screen_cursor;
  SetCursor(context, cursor.column, cursor.row);
}

std::string ExpandText(Context& context, const std::string& text, int row,
                       int column) {
  std::string out;
  out.reserve(text.size() + 81);
  for (size_t i = 0; i < text.size(); ++i) {
    // The '$' is copied before it is known to start a reference, so each early continue leaves the
    // text literal; a resolved reference removes it again with pop_back.
    out += text[i];
    if (text[i] != '$' || i + 1 >= text.size() || text[i + 1] != '(') continue;
    size_t close = text.find(')', i + 2);
    if (close == std::string::npos) continue;
    std::string name = text.substr(i + 2, close - (i + 2));
    if (name.size() > kMaxReferenceName) continue;
    if (script::NamesEqual(name, "CUR")) {
      // Index of the '$' in the expanded text. "Path: $(CUR)" at column 10 gives p = 6 and so
      // column 15.
      long p = static_cast<long>(out.size()) - 1;
      context.state.screen_cursor.row = ToInt16(row);
      context.state.screen_cursor.column = ToInt16(column + p - 1);
      out.pop_back();
      i = close;
      continue;
    }
    const script::Definition* definition =
        script::FindDefinition(context.state.script, name);
    if (!definition) continue;
    out.pop_back();
    out += definition->value;
    i = close;
  }
  return out;
}

}  // namespace install::ui
