// SPDX-License-Identifier: GPL-3.0-or-later
// The terminal console: the cell buffer drawn through ncursesw at the top-left
// of the terminal, terminal keys turned into the (character, scan code) pairs
// of the old keyboard, and the terminal given back on every way out.
#include "host/console/terminal_console.h"

#include <langinfo.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/console/console.h"
#include "host/console/curses_api.h"
#include "host/console/key_codes.h"
#include "host/console/key_recorder.h"

namespace host::console {
namespace {

// Who owns the terminal, for the signal handlers.
enum Mode : int {
  kNoTerminal = 0,  // closed, or never opened
  kCursesMode = 1,  // we draw on it
  kGivenAway = 2,   // a started program has it, in the modes of the shell
};

// State the signal handlers read. Changed only with the handled signals
// blocked (ScopedSignalBlock) or before the handlers are installed.
volatile sig_atomic_t g_mode = kNoTerminal;
constexpr size_t kRestoreMax = 512;
char g_restore[kRestoreMax];   // escape sequences that leave curses mode
size_t g_restore_length = 0;   // bytes of g_restore in use
struct termios g_shell_modes;  // terminal modes from before we took it

constexpr int kHandledSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kHandledCount = 3;
struct sigaction g_previous[kHandledCount];  // dispositions to put back

class TerminalConsole;
TerminalConsole* g_console = nullptr;  // the open terminal console, if any

void WriteAll(int fd, const char* data, size_t length) {
  while (length > 0) {
    ssize_t written = ::write(fd, data, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    data += written;
    length -= static_cast<size_t>(written);
  }
}

// Restores the terminal without curses (which is neither safe in a signal
// handler nor able to work without memory).
void RestoreWithoutCurses() {
  if (g_mode == kCursesMode) {
    WriteAll(STDOUT_FILENO, g_restore, g_restore_length);
    ::tcsetattr(STDIN_FILENO, TCSADRAIN, &g_shell_modes);
  }
  g_mode = kNoTerminal;
}

// Restores the terminal, then dies of the same signal with its default action
// so the exit status shows it. The signal stays blocked until the handler
// returns.
void OnFatalSignal(int sig) {
  RestoreWithoutCurses();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

sigset_t HandledSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kHandledSignals) sigaddset(&set, sig);
  return set;
}

class ScopedSignalBlock {
 public:
  ScopedSignalBlock() {
    sigset_t set = HandledSet();
    ::sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~ScopedSignalBlock() { ::sigprocmask(SIG_SETMASK, &old_, nullptr); }

 private:
  sigset_t old_;
};

void SetMode(Mode mode) {
  ScopedSignalBlock block;
  g_mode = mode;
}

void InstallSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = OnFatalSignal;
  action.sa_mask = HandledSet();
  for (int i = 0; i < kHandledCount; ++i) {
    ::sigaction(kHandledSignals[i], nullptr, &g_previous[i]);
    // A signal the caller ignores (nohup) stays ignored.
    if (g_previous[i].sa_handler == SIG_IGN) continue;
    ::sigaction(kHandledSignals[i], &action, nullptr);
  }
}

void RestoreSignalHandlers() {
  for (int i = 0; i < kHandledCount; ++i)
    ::sigaction(kHandledSignals[i], &g_previous[i], nullptr);
}

// A terminfo string without its padding marks ("$<5>"), which only
// tputs understands.
void AppendCapability(std::string* out, const char* sequence) {
  if (sequence == nullptr || sequence == reinterpret_cast<char*>(-1)) return;
  for (const char* p = sequence; *p != '\0'; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* end = std::strchr(p, '>');
      if (end != nullptr) {
        p = end;
        continue;
      }
    }
    out->push_back(*p);
  }
}

// Attributes off, cursor to the last line and visible, keypad transmit off,
// alternate screen left: what endwin does, as plain bytes.
void PrepareRestore(int lines) {
  std::string sequence;
  AppendCapability(&sequence, tigetstr("sgr0"));
  const char* cup = tigetstr("cup");
  if (cup != nullptr && cup != reinterpret_cast<char*>(-1))
    AppendCapability(&sequence, tiparm(cup, lines > 0 ? lines - 1 : 0, 0));
  AppendCapability(&sequence, tigetstr("cnorm"));
  AppendCapability(&sequence, tigetstr("rmkx"));
  AppendCapability(&sequence, tigetstr("rmcup"));
  if (sequence.size() > kRestoreMax) sequence.clear();
  ScopedSignalBlock block;
  std::memcpy(g_restore, sequence.data(), sequence.size());
  g_restore_length = sequence.size();
}

bool HasCapability(const char* name) {
  const char* sequence = tigetstr(name);
  return sequence != nullptr && sequence != reinterpret_cast<char*>(-1);
}

bool LocaleIsUtf8() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
}

// ncursesw writes wide characters in the character encoding of the locale:
// the user's when it is UTF-8, else a UTF-8 locale that every system has.
void UseUtf8Locale() {
  if (std::setlocale(LC_CTYPE, "") != nullptr && LocaleIsUtf8()) return;
  for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"})
    if (std::setlocale(LC_CTYPE, name) != nullptr && LocaleIsUtf8()) return;
}

// Key sequences that terminals send but their terminfo entries do not always
// list; added only where the entry has no binding of its own.
struct ExtraSequence {
  const char* sequence;
  int code;
};
// clang-format off
const ExtraSequence kExtraSequences[] = {
    {"\033[A", KEY_UP},      {"\033[B", KEY_DOWN},     {"\033[C", KEY_RIGHT},
    {"\033[D", KEY_LEFT},    {"\033OA", KEY_UP},       {"\033OB", KEY_DOWN},
    {"\033OC", KEY_RIGHT},   {"\033OD", KEY_LEFT},     {"\033[H", KEY_HOME},
    {"\033[F", KEY_END},     {"\033OH", KEY_HOME},     {"\033OF", KEY_END},
    {"\033[1~", KEY_HOME},   {"\033[4~", KEY_END},     {"\033[7~", KEY_HOME},
    {"\033[8~", KEY_END},    {"\033[2~", KEY_IC},      {"\033[3~", KEY_DC},
    {"\033[5~", KEY_PPAGE},  {"\033[6~", KEY_NPAGE},   {"\033OP", KEY_F(1)},
    {"\033OQ", KEY_F(2)},    {"\033OR", KEY_F(3)},     {"\033OS", KEY_F(4)},
    {"\033[11~", KEY_F(1)},  {"\033[12~", KEY_F(2)},   {"\033[13~", KEY_F(3)},
    {"\033[14~", KEY_F(4)},  {"\033[15~", KEY_F(5)},   {"\033[17~", KEY_F(6)},
    {"\033[18~", KEY_F(7)},  {"\033[19~", KEY_F(8)},   {"\033[20~", KEY_F(9)},
    {"\033[21~", KEY_F(10)}, {"\033[23~", KEY_F(11)},  {"\033[24~", KEY_F(12)},
    {"\033[[A", KEY_F(1)},   {"\033[[B", KEY_F(2)},    {"\033[[C", KEY_F(3)},
    {"\033[[D", KEY_F(4)},   {"\033[[E", KEY_F(5)},
};
// clang-format on

// Curses colour of each of the eight base text colours (blue is 1 on the old
// adapter, 4 in curses).
constexpr short kCursesColour[8] = {COLOR_BLACK,  COLOR_BLUE, COLOR_GREEN,
                                    COLOR_CYAN,   COLOR_RED,  COLOR_MAGENTA,
                                    COLOR_YELLOW, COLOR_WHITE};

// Keys of the curses function-key codes; codes not listed have no
// equivalent on the old keyboard.
struct FunctionKeyEntry {
  int code;
  Key key;
};
// clang-format off
const FunctionKeyEntry kFunctionKeys[] = {
    {KEY_UP,    {kExtended, 0x48}}, {KEY_DOWN,  {kExtended, 0x50}},
    {KEY_LEFT,  {kExtended, 0x4B}}, {KEY_RIGHT, {kExtended, 0x4D}},
    {KEY_HOME,  {kExtended, 0x47}}, {KEY_END,   {kExtended, 0x4F}},
    {KEY_PPAGE, {kExtended, 0x49}}, {KEY_NPAGE, {kExtended, 0x51}},
    {KEY_IC,    {kExtended, 0x52}}, {KEY_DC,    {kExtended, 0x53}},
    // The keypad with Num Lock off gives character 0.
    {KEY_A1,    {0x00, 0x47}},      {KEY_A3,    {0x00, 0x49}},
    {KEY_B2,    {0x00, 0x4C}},      {KEY_C1,    {0x00, 0x4F}},
    {KEY_C3,    {0x00, 0x51}},
    {KEY_BACKSPACE, {0x08, 0x0E}},  {KEY_ENTER, {0x0D, 0x1C}},
    {KEY_BTAB,  {0x00, 0x0F}},
    {KEY_F(1),  {0x00, 0x3B}},      {KEY_F(2),  {0x00, 0x3C}},
    {KEY_F(3),  {0x00, 0x3D}},      {KEY_F(4),  {0x00, 0x3E}},
    {KEY_F(5),  {0x00, 0x3F}},      {KEY_F(6),  {0x00, 0x40}},
    {KEY_F(7),  {0x00, 0x41}},      {KEY_F(8),  {0x00, 0x42}},
    {KEY_F(9),  {0x00, 0x43}},      {KEY_F(10), {0x00, 0x44}},
    {KEY_F(11), {0x00, 0x85}},      {KEY_F(12), {0x00, 0x86}},
};
// clang-format on

bool FunctionKey(wint_t code, Key* key) {
  for (const FunctionKeyEntry& entry : kFunctionKeys) {
    if (static_cast<wint_t>(entry.code) == code) {
      *key = entry.key;
      return true;
    }
  }
  return false;
}

// The key of a typed character; false for one code page 437 cannot show.
bool CharacterKey(wint_t code, Key* key) {
  switch (code) {
    case 0x7F:
    case 0x08:
      *key = KeyForChar(0x08);
      return true;  // whatever Backspace sends
    case 0x0A:
    case 0x0D:
      *key = KeyForChar(0x0D);
      return true;
    default:
      break;
  }
  if (code < 0x80) {
    *key = KeyForChar(static_cast<uint8_t>(code));
    return true;
  }
  int byte = Cp437FromCodePoint(static_cast<char32_t>(code));
  if (byte < 0) return false;
  *key = {static_cast<uint8_t>(byte), 0};
  return true;
}

bool TerminalSize(int* rows, int* columns) {
  struct winsize size {};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 ||
      size.ws_col == 0)
    return false;
  *rows = size.ws_row;
  *columns = size.ws_col;
  return true;
}

// The window-size request of xterm (height in rows, the width left as it
// is). Terminals that do not know it ignore it.
void RequestRows(int rows) {
  char request[16];
  int length = std::snprintf(request, sizeof request, "\033[8;%dt", rows);
  if (length > 0) WriteAll(STDOUT_FILENO, request, static_cast<size_t>(length));
}

// Asks a terminal shorter than the screen for all of its rows and waits a
// moment for the new size; true when it grew.
bool AskForScreenRows(int* rows, int* columns) {
  RequestRows(kRows);
  for (int i = 0; i < 20; ++i) {
    timespec tick{0, 10 * 1000 * 1000};
    ::nanosleep(&tick, nullptr);
    if (TerminalSize(rows, columns) && *rows >= kRows) return true;
  }
  return false;
}

bool IsBlankRow(const ScreenBuffer& screen, int row) {
  for (int column = 0; column < kColumns; ++column) {
    uint8_t ch = screen.at(row, column).ch;
    if (ch != ' ' && ch != 0x00 && ch != 0xFF) return false;
  }
  return true;
}

class TerminalConsole : public Console {
 public:
  TerminalConsole(SCREEN* terminal, std::unique_ptr<KeyRecorder> keys,
                  int grown_from)
      : terminal_(terminal), keys_(std::move(keys)), grown_from_(grown_from) {
    for (int b = 0; b < 256; ++b)
      glyphs_[b] =
          static_cast<wchar_t>(Cp437ToCodePoint(static_cast<uint8_t>(b)));
    cbreak();  // signals from the keyboard (Ctrl+C) still arrive
    noecho();
    nonl();  // Enter arrives as a carriage return
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);
    meta(stdscr, TRUE);
    scrollok(stdscr, FALSE);
    leaveok(stdscr, FALSE);
    set_escdelay(25);
    typeahead(-1);  // a pending key must not cut a repaint short
    curs_set(1);
    for (const ExtraSequence& extra : kExtraSequences)
      if (key_defined(extra.sequence) == 0)
        define_key(extra.sequence, extra.code);
    // NO_COLOR (set and not empty) asks for no colours whatever the
    // terminal can do.
    const char* no_colour = std::getenv("NO_COLOR");
    colours_ = (no_colour == nullptr || no_colour[0] == '\0') && has_colors() &&
               start_color() == OK;
    sixteen_colours_ = colours_ && COLORS >= 16;
    PrepareRestore(LINES);
    SetMode(kCursesMode);
    mode_ = kCursesMode;
  }
  ~TerminalConsole() override { Finish(); }

  bool ReadKey(Key* key) override {
    if (!ReadTerminalKey(key)) return false;
    if (keys_) keys_->Add(*key, screen_);
    return true;
  }

  bool ReadTerminalKey(Key* key) {
    if (finished_) return false;
    if (mode_ == kGivenAway) Resume();
    int failures = 0;
    for (;;) {
      Present();
      wint_t code = 0;
      errno = 0;
      int kind = wget_wch(stdscr, &code);
      if (kind == ERR) {
        if (errno == EINTR) continue;
        if (++failures == 3) return false;  // input closed
        continue;
      }
      failures = 0;
      if (kind == KEY_CODE_YES) {
        if (code == KEY_RESIZE) {
          repaint_all_ = true;
          PrepareRestore(LINES);
          continue;
        }
        if (FunctionKey(code, key)) return true;
      } else if (CharacterKey(code, key)) {
        return true;
      }
    }
  }

  void FlushKeys() override {
    if (mode_ == kCursesMode) flushinp();
  }

  void Beep() override {
    if (mode_ == kCursesMode) beep();
  }

  void Present() override {
    if (mode_ != kCursesMode) return;
    // A terminal resized while no key is awaited (a long copy) is followed
    // here: the keys typed ahead stay in the queue for ReadKey.
    int rows, columns;
    if (TerminalSize(&rows, &columns) && (rows != LINES || columns != COLS)) {
      resizeterm(rows, columns);
      PrepareRestore(LINES);
      repaint_all_ = true;
    }
    if (!repaint_all_ && screen_.generation() == shown_generation_) return;
    // A terminal a row short shows the screen without one row; when that
    // row changes, every row below it moves.
    int hidden = HiddenRow(screen_, LINES);
    if (hidden != shown_hidden_) repaint_all_ = true;
    shown_hidden_ = hidden;
    auto line = [hidden](int row) {
      return hidden >= 0 && row > hidden ? row - 1 : row;
    };
    for (int row = 0; row < kRows; ++row) {
      if (row == hidden) continue;
      for (int column = 0; column < kColumns; ++column) {
        const Cell& cell = screen_.at(row, column);
        Cell& shown = shown_[row][column];
        if (!repaint_all_ && cell.ch == shown.ch && cell.attr == shown.attr)
          continue;
        DrawCell(line(row), column, cell);
        shown = cell;
      }
    }
    wmove(stdscr, line(screen_.cursor_row()), screen_.cursor_column());
    if (repaint_all_) clearok(curscr, TRUE);
    wrefresh(stdscr);
    repaint_all_ = false;
    shown_generation_ = screen_.generation();
  }

  void Suspend() override {
    if (mode_ != kCursesMode) return;
    def_prog_mode();
    endwin();
    SetMode(kGivenAway);
    mode_ = kGivenAway;
  }

  void Resume() override {
    if (mode_ != kGivenAway) return;
    // The terminal may have been resized while the other program had it.
    int rows, columns;
    if (TerminalSize(&rows, &columns) && (rows != LINES || columns != COLS))
      resizeterm(rows, columns);
    PrepareRestore(LINES);
    SetMode(kCursesMode);
    mode_ = kCursesMode;
    repaint_all_ = true;
    Present();  // the refresh after endwin puts the program modes back
  }

  void Finish() override {
    if (finished_) return;
    finished_ = true;
    if (keys_) keys_->Finish();
    RestoreSignalHandlers();
    // Unless LeaveTerminalNow has given the terminal back already.
    if (mode_ == kCursesMode && g_mode == kCursesMode) endwin();
    // A terminal that grew for the screen gets its height back, unless it
    // was resized since.
    int rows, columns;
    if (grown_from_ > 0 && TerminalSize(&rows, &columns) && rows == kRows)
      RequestRows(grown_from_);
    SetMode(kNoTerminal);
    mode_ = kNoTerminal;
    delscreen(terminal_);
    g_console = nullptr;
  }

  // Leaving curses mode takes its screen away, so the text follows it on the
  // terminal's normal screen, where it stays after the program has ended.
  void FinishLeavingScreen() override {
    if (finished_) return;
    Finish();
    std::string text = ScreenText(screen_);
    if (text.empty()) return;
    std::fflush(stdout);
    WriteAll(STDOUT_FILENO, text.data(), text.size());
  }

 private:
  // Curses attributes and colour pair of a text attribute byte.
  void Style(uint8_t attr, attr_t* attrs, short* pair) {
    int foreground = attr & 0x0F;
    int background = attr >> 4;
    *attrs = A_NORMAL;
    *pair = 0;
    if (!colours_) {
      // A light background is reverse video; a foreground that reverse
      // video would lose is underlined; a bright one on black is bold. So
      // a marked item (0x70), the marked current one (0x78) and plain text
      // (0x07) still look different.
      if (background != 0) {
        *attrs |= A_REVERSE;
        if (foreground != 0) *attrs |= A_UNDERLINE;
      } else if (foreground & 0x08) {
        *attrs |= A_BOLD;
      }
      return;
    }
    short fg = kCursesColour[foreground & 7];
    short bg = kCursesColour[background & 7];
    if (sixteen_colours_) {
      if (foreground & 0x08) fg += 8;
      if (background & 0x08) bg += 8;
    } else if (foreground & 0x08) {
      *attrs |= A_BOLD;  // bright foreground on an eight-colour terminal
    }
    *pair = PairFor(fg, bg);
  }

  // Pairs are made as colours are first used, so even a terminal with few
  // pairs serves the handful the screens use.
  short PairFor(short fg, short bg) {
    short& pair = pairs_[fg * 16 + bg];
    if (pair == 0) {
      if (next_pair_ < COLOR_PAIRS && init_pair(next_pair_, fg, bg) == OK)
        pair = next_pair_++;
      else
        pair = -1;
    }
    return pair > 0 ? pair : 0;
  }

  void DrawCell(int row, int column, const Cell& cell) {
    attr_t attrs;
    short pair;
    Style(cell.attr, &attrs, &pair);
    wchar_t text[2] = {glyphs_[cell.ch], L'\0'};
    cchar_t character;
    setcchar(&character, text, attrs, pair, nullptr);
    // Cells past the edge of a small terminal are refused; a resize repaints.
    mvwadd_wch(stdscr, row, column, &character);
  }

  SCREEN* terminal_;
  std::unique_ptr<KeyRecorder> keys_;  // --record-keys, or null
  int grown_from_;                     // rows before the terminal grew, or 0
  int shown_hidden_ = -1;              // screen row the terminal leaves out
  Mode mode_ = kNoTerminal;
  bool finished_ = false;
  bool repaint_all_ = true;        // draw every cell at the next Present
  Cell shown_[kRows][kColumns];    // what the terminal shows
  uint64_t shown_generation_ = 0;  // buffer generation last shown
  bool colours_ = false;           // the terminal has colour pairs
  bool sixteen_colours_ = false;   // bright colours without bold
  short pairs_[16 * 16] = {};      // pair of (fg, bg): 0 unmade, -1 none left
  short next_pair_ = 1;
  wchar_t glyphs_[256];  // code point of each character byte
};

void FinishAtExit() {
  if (g_console != nullptr) g_console->Finish();
}

}  // namespace

void LeaveTerminalNow() {
  ScopedSignalBlock block;
  RestoreWithoutCurses();
}

int HiddenRow(const ScreenBuffer& screen, int rows) {
  if (rows >= kRows) return -1;
  const int cursor = screen.cursor_row();
  for (int row = kRows - 1; row >= 0; --row)
    if (row != cursor && IsBlankRow(screen, row)) return row;
  int furthest = kRows - 1;
  for (int row = kRows - 1; row >= 0; --row) {
    int distance = row > cursor ? row - cursor : cursor - row;
    int best = furthest > cursor ? furthest - cursor : cursor - furthest;
    if (distance > best) furthest = row;
  }
  return furthest;
}

std::string TerminalSizeProblem(int rows, int columns) {
  if (rows >= kMinimumTerminalRows && columns >= kMinimumTerminalColumns)
    return "";
  return "the terminal is " + std::to_string(columns) + "x" +
         std::to_string(rows) + " (columns x rows); resize it to at least " +
         std::to_string(kMinimumTerminalColumns) + "x" +
         std::to_string(kMinimumTerminalRows);
}

std::unique_ptr<Console> OpenTerminal(std::string* err,
                                      std::unique_ptr<KeyRecorder> keys) {
  if (g_console != nullptr) {
    *err = "the terminal is already in use";
    return nullptr;
  }
  if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
    *err = "standard input and output must be a terminal";
    return nullptr;
  }
  // Asked before curses starts, so a refusal leaves the screen untouched.
  int rows, columns;
  bool size_known = TerminalSize(&rows, &columns);
  int grown_from = 0;
  if (size_known) {
    *err = TerminalSizeProblem(rows, columns);
    if (!err->empty()) return nullptr;
    int before = rows;
    if (rows < kRows && AskForScreenRows(&rows, &columns)) grown_from = before;
  }
  UseUtf8Locale();
  if (::tcgetattr(STDIN_FILENO, &g_shell_modes) != 0) {
    *err =
        std::string("cannot read the terminal modes: ") + std::strerror(errno);
    return nullptr;
  }
  const char* type = std::getenv("TERM");
  std::string type_name = type != nullptr ? type : "";
  SCREEN* terminal = newterm(nullptr, stdout, stdin);
  if (terminal == nullptr) {
    *err = "cannot use the terminal type '" + type_name + "' (TERM)";
    return nullptr;
  }
  // Every screen is drawn cell by cell at addressed positions; a terminal
  // that cannot place the cursor would show the cells run together.
  if (!HasCapability("cup")) {
    endwin();
    delscreen(terminal);
    *err = "the terminal type '" + type_name +
           "' (TERM) cannot move the cursor; use a full-screen terminal";
    return nullptr;
  }
  if (!size_known) {
    *err = TerminalSizeProblem(LINES, COLS);
    if (!err->empty()) {
      endwin();
      delscreen(terminal);
      return nullptr;
    }
  }
  auto console =
      std::make_unique<TerminalConsole>(terminal, std::move(keys), grown_from);
  g_console = console.get();
  InstallSignalHandlers();
  static bool exit_hook_installed = false;
  if (!exit_hook_installed) {
    std::atexit(FinishAtExit);
    exit_hook_installed = true;
  }
  err->clear();
  return console;
}

std::unique_ptr<Console> OpenTerminal(std::string* err) {
  return OpenTerminal(err, nullptr);
}

}  // namespace host::console
