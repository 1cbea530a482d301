// SPDX-License-Identifier: GPL-3.0-or-later
// Shows every key the terminal console reads as "ch=XX scan=YY", with a
// frame and a few code page 437 glyphs; F5 hands the terminal to $SHELL, F6
// times field updates, F7 leaves as a program out of memory does (exit code
// 3), F10 ends. A manual and tmux-driven check of the
// terminal backend.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

#include "host/console/console.h"

namespace {

using host::console::Key;
using host::console::ScreenBuffer;

constexpr uint8_t kNormal = 0x07;
constexpr int kFirstKeyRow = 5;
constexpr int kKeyRows = 18;  // rows 5 to 22

void Text(ScreenBuffer& screen, int row, int column, const std::string& text,
          uint8_t attr = kNormal) {
  screen.Write(row, column, reinterpret_cast<const uint8_t*>(text.data()),
               text.size(), attr);
}

void Glyph(ScreenBuffer& screen, int row, int column, uint8_t ch) {
  screen.Write(row, column, &ch, 1, kNormal);
}

// A single-line frame round the whole 80x25 screen.
void Frame(ScreenBuffer& screen) {
  const int bottom = host::console::kRows - 1;
  const int right = host::console::kColumns - 1;
  for (int column = 1; column < right; ++column) {
    Glyph(screen, 0, column, 0xC4);
    Glyph(screen, bottom, column, 0xC4);
  }
  for (int row = 1; row < bottom; ++row) {
    Glyph(screen, row, 0, 0xB3);
    Glyph(screen, row, right, 0xB3);
  }
  Glyph(screen, 0, 0, 0xDA);
  Glyph(screen, 0, right, 0xBF);
  Glyph(screen, bottom, 0, 0xC0);
  Glyph(screen, bottom, right, 0xD9);
}

void ShowKeys(ScreenBuffer& screen, const std::deque<std::string>& lines,
              int count) {
  screen.Fill(kFirstKeyRow, 2, kFirstKeyRow + kKeyRows - 1, 40, ' ', kNormal);
  int row = kFirstKeyRow;
  for (const std::string& line : lines) Text(screen, row++, 2, line);
  Text(screen, 23, 2, "keys read: " + std::to_string(count));
}

// Rewrites a 5-column field and shows it, as a copy shows each file name.
void TimeUpdates(host::console::Console& console) {
  constexpr int kUpdates = 10000;
  ScreenBuffer& screen = console.screen();
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kUpdates; ++i) {
    char field[8];
    std::snprintf(field, sizeof field, "%05d", i);
    Text(screen, 23, 40, field);
    console.Present();
  }
  auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - start);
  char result[64];
  std::snprintf(result, sizeof result, "%d updates: %.1f us each", kUpdates,
                static_cast<double>(elapsed.count()) / kUpdates);
  Text(screen, 23, 40, result);
}

}  // namespace

int main() {
  std::string err;
  auto console = host::console::OpenTerminal(&err);
  if (!console) {
    std::fprintf(stderr, "terminal_probe: %s\n", err.c_str());
    return 2;
  }
  ScreenBuffer& screen = console->screen();
  Frame(screen);
  Text(screen, 1, 2, "terminal probe: press keys, F10 ends");
  const uint8_t glyphs[] = {0x01, 0x07, 0x10, 0xB0, 0xB1, 0xDB,
                            0xC9, 0xCD, 0xBB, 0x82, 0xE1};
  for (size_t i = 0; i < sizeof glyphs; ++i) Glyph(screen, 2, 2 + i, glyphs[i]);
  Text(screen, 3, 2, " normal ", 0x07);
  Text(screen, 3, 12, " marked ", 0x70);
  Text(screen, 3, 22, " current ", 0x78);
  Text(screen, 3, 33, " bright ", 0x0F);
  Text(screen, 4, 2, "F5 shell, F6 time updates, F7 leave at once");
  std::deque<std::string> lines;
  int count = 0;
  ShowKeys(screen, lines, count);
  for (;;) {
    screen.SetCursor(23, 20);
    Key key;
    if (!console->ReadKey(&key)) {
      console->Finish();
      return 2;
    }
    if (key.ch == 0x00 && key.scan == 0x44) break;  // F10
    char line[32];
    std::snprintf(line, sizeof line, "%3d ch=%02X scan=%02X", ++count, key.ch,
                  key.scan);
    lines.push_back(line);
    if (lines.size() > kKeyRows) lines.pop_front();
    ShowKeys(screen, lines, count);
    if (key.ch == 0x00 && key.scan == 0x3F) {  // F5
      const char* shell = std::getenv("SHELL");
      console->Suspend();
      int status = std::system(shell != nullptr ? shell : "/bin/sh");
      (void)status;
      console->Resume();
    } else if (key.ch == 0x00 && key.scan == 0x40) {  // F6
      TimeUpdates(*console);
    } else if (key.ch == 0x00 && key.scan == 0x41) {  // F7
      host::console::LeaveTerminalNow();
      std::fputs("left without curses\n", stdout);
      std::fflush(stdout);
      std::_Exit(3);
    }
  }
  console->Finish();
  return 0;
}
