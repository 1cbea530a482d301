// SPDX-License-Identifier: GPL-3.0-or-later
// The 25x80 text screen and the keyboard, with a terminal backend (ncursesw)
// and a headless backend (keys file in, screen transcript out).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "host/clock/clock.h"

namespace host::console {

constexpr int kRows = 25;
constexpr int kColumns = 80;

/// One character cell: a code page 437 byte and a text attribute.
struct Cell {
  uint8_t ch = ' ';     ///< Character byte, code page 437.
  uint8_t attr = 0x07;  ///< Low nibble foreground, high nibble background.
};

/// One key as the old keyboard gave it.
struct Key {
  uint8_t ch = 0;    ///< Character byte: 0 or 0xE0 for extended keys.
  uint8_t scan = 0;  ///< Scan code of a US keyboard.
};

/// The cell buffer every backend shows.
class ScreenBuffer {
 public:
  /// Writes n cells from (row, column) with one attribute. Text past column 79
  /// continues on the next row and stops at the end of the screen; a start
  /// outside the screen writes nothing. The cursor does not move.
  void Write(int row, int column, const uint8_t* text, size_t n, uint8_t attr);
  /// Blanks the rectangle from (top, left) to (bottom, right) inclusive with
  /// ch and attr, clipped to the screen.
  void Fill(int top, int left, int bottom, int right, uint8_t ch, uint8_t attr);
  /// Moves the cursor; a position outside the screen is ignored.
  void SetCursor(int row, int column);
  const Cell& at(int row, int column) const { return cells_[row][column]; }
  int cursor_row() const { return cursor_row_; }
  int cursor_column() const { return cursor_column_; }
  /// Bumped by every change, so a backend can tell whether to repaint.
  uint64_t generation() const { return generation_; }
  /// Row as UTF-8 through the code page 437 table, trailing blanks removed.
  std::string RowText(int row) const;

 private:
  Cell cells_[kRows][kColumns];
  int cursor_row_ = 0;
  int cursor_column_ = 0;
  uint64_t generation_ = 0;
};

/// The console of the old system: a screen buffer and a blocking keyboard.
class Console {
 public:
  virtual ~Console() = default;
  ScreenBuffer& screen() { return screen_; }
  /// Blocks until a key arrives. False when no key can ever come (the keys
  /// file is used up); the headless backend has then already written
  /// "ctlinstall: no more keys in FILE" to standard error.
  virtual bool ReadKey(Key* key) = 0;
  /// Discards keys typed ahead (nothing to do for a keys file).
  virtual void FlushKeys() = 0;
  /// The audible signal (terminal bell; "BEEP" in the transcript).
  virtual void Beep() = 0;
  /// Shows the buffer now. Cheap to call often: the terminal backend repaints
  /// only what changed, and all of it when the terminal was resized.
  virtual void Present() = 0;
  /// Gives the terminal to a started program (the headless backend does
  /// nothing).
  virtual void Suspend() = 0;
  /// Takes the terminal back after Suspend and repaints the whole screen.
  virtual void Resume() = 0;
  /// A pause the user watches: shows the screen as it stands, then returns
  /// once `clock` has advanced by `seconds` (at once for 0 or less). Every
  /// timed pause goes through here, so whatever was drawn before it is on the
  /// terminal, and in the transcript, while it lasts.
  void Pause(int seconds, host::clock::Clock& clock);
  /// Ends the console for good: the final transcript dump, or the terminal
  /// restored. Safe to call more than once.
  virtual void Finish() = 0;
  /// Finish, leaving the last screen readable after the program has ended:
  /// the terminal backend, once the terminal is restored, writes the
  /// screen's non-blank rows to standard output (a blank screen writes
  /// nothing). The headless backend's final dump already shows the screen.
  /// Does nothing when the console was finished already.
  virtual void FinishLeavingScreen() { Finish(); }
  /// A question answered without a key: the headless backend writes a dump
  /// of the screen as it stands, as it does before each key read.
  virtual void Snapshot() {}
  /// Low byte of the cursor attribute word of the normal visible cursor.
  virtual uint8_t CursorAttribute() const { return 0; }

 protected:
  /// Told by Pause, after the screen was presented and before the wait: the
  /// headless backend writes "PAUSE S" and a dump of the screen.
  virtual void NotePause(int seconds) { (void)seconds; }

  ScreenBuffer screen_;
};

/// The screen's non-blank rows as UTF-8, trailing blanks removed, each
/// followed by a line feed; empty for a blank screen.
std::string ScreenText(const ScreenBuffer& screen);

class KeyRecorder;

/// Opens the terminal backend on the controlling terminal. Null with a message
/// when standard input/output is no terminal or it is smaller than 80x24;
/// one of 24 rows is asked to grow to 25 (and shrunk back by Finish).
/// Installs handlers so that SIGINT, SIGTERM and SIGHUP restore the terminal.
std::unique_ptr<Console> OpenTerminal(std::string* err);
/// The same, giving every key read to `keys` (--record-keys).
std::unique_ptr<Console> OpenTerminal(std::string* err,
                                      std::unique_ptr<KeyRecorder> keys);

/// Gives the terminal back at once, if the terminal backend has it: the
/// shell's modes and normal screen restored without curses and without
/// allocating, for an end that cannot go through Finish (no memory left).
/// A later Finish then leaves the terminal alone.
void LeaveTerminalNow();

/// Opens the headless backend: keys from keys_path, screen dumps appended to
/// screens_path (none when empty). Null with "FILE:LINE: ..." when the keys
/// file cannot be read or holds a token that is not a key.
std::unique_ptr<Console> OpenHeadless(const std::string& keys_path,
                                      const std::string& screens_path,
                                      std::string* err);

/// The headless backend over keys given as text in the keys-file syntax
/// (for unit tests); transcript to screens_path when not empty. Null with a
/// message on a bad token.
std::unique_ptr<Console> OpenHeadlessFromText(const std::string& keys_text,
                                              const std::string& screens_path,
                                              std::string* err);

/// The Unicode character of a code page 437 byte (0x07 is U+2022, 0xDA is
/// U+250C, ...), as UTF-8.
const char* Cp437ToUtf8(uint8_t ch);

}  // namespace host::console
