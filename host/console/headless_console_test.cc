// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the keys-file parser, the headless console's transcript and the
// key tables behind them.
#include "host/console/headless_console.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "host/console/key_codes.h"

namespace host::console {
namespace {

// Pins the headless console down by whole strings: parsed keys, error messages and complete
// transcripts are compared with literal expected text. Console tests draw through Put, then call
// ReadKey, Pause or Finish, each of which can append a dump of the screen to the transcript. The
// expected transcript is assembled from Dump calls in the same order, so a missing, extra or
// misnumbered dump fails the comparison. Key files and transcripts live in a TempDir made for each
// test that needs one.
bool operator==(const Key& a, const Key& b) {
  return a.ch == b.ch && a.scan == b.scan;
}

// Renders keys as hex pairs, so a failed comparison prints readable bytes and a difference in
// length shows too. ENTER, {0x0D, 0x1C}, becomes "0D/1C ".
std::string KeysText(const std::vector<Key>& keys) {
  std::string out;
  char item[16];
  for (const Key& key : keys) {
    std::snprintf(item, sizeof item, "%02X/%02X ", key.ch, key.scan);
    out += item;
  }
  return out;
}

// Declared first in each test that uses it, so it is destroyed last, after the console that may
// still hold a transcript open in it.
class TempDir {
 public:
  TempDir() {
    // A writable array, because mkdtemp replaces the six X characters in place.
    char pattern[] = "/tmp/headless_console_test.XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  // Only builds the path and creates nothing, which is what lets a test ask for a file that does
  // not exist.
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const std::string& path, const std::string& text) {
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // caller opens the file.
  std::ofstream(path, std::ios::binary) << text;
}

// The bytes of text are code page 437 characters, one per cell, not UTF-8: "\xda" is a box corner.
void Put(ScreenBuffer& screen, int row, int column, const std::string& text) {
  screen.Write(row, column, reinterpret_cast<const uint8_t*>(text.data()),
               text.size(), 0x07);
}

TEST(ParseKeys, AcceptsEveryForm) {
  const struct {
    const char* text;
    std::vector<Key> keys;
  } cases[] = {
      {"ENTER BACKSPACE TAB ESC SPACE",
       {{0x0D, 0x1C}, {0x08, 0x0E}, {0x09, 0x0F}, {0x1B, 0x01}, {0x20, 0x39}}},
      {"F1 F2 F3 F4 F5 F6 F7 F8 F9 F10",
       {{0, 0x3B},
        {0, 0x3C},
        {0, 0x3D},
        {0, 0x3E},
        {0, 0x3F},
        {0, 0x40},
        {0, 0x41},
        {0, 0x42},
        {0, 0x43},
        {0, 0x44}}},
      {"UP DOWN LEFT RIGHT HOME END PGUP PGDN INS DEL",
       {{0xE0, 0x48},
        {0xE0, 0x50},
        {0xE0, 0x4B},
        {0xE0, 0x4D},
        {0xE0, 0x47},
        {0xE0, 0x4F},
        {0xE0, 0x49},
        {0xE0, 0x51},
        {0xE0, 0x52},
        {0xE0, 0x53}}},
      {"enter Pgdn f10 bAcKsPaCe",
       {{0x0D, 0x1C}, {0xE0, 0x51}, {0, 0x44}, {0x08, 0x0E}}},
      // Single characters with the scan codes of a US keyboard.
      {"a A ; : 1 ! 0 z / ? ~ \\ ] =",
       {{'a', 0x1E},
        {'A', 0x1E},
        {';', 0x27},
        {':', 0x27},
        {'1', 0x02},
        {'!', 0x02},
        {'0', 0x0B},
        {'z', 0x2C},
        {'/', 0x35},
        {'?', 0x35},
        {'~', 0x29},
        {'\\', 0x2B},
        {']', 0x1B},
        {'=', 0x0D}}},
      // A UTF-8 character types its code page 437 byte.
      {"\xc3\xa9 \xe2\x94\x8c", {{0x82, 0}, {0xDA, 0}}},
      {"\"Hi yo\"",
       {{'H', 0x23}, {'i', 0x17}, {' ', 0x39}, {'y', 0x15}, {'o', 0x18}}},
      // \" and \\ are escapes; any other backslash stands for itself.
      {R"("a\"b\\c\n")",
       {{'a', 0x1E},
        {'"', 0x28},
        {'b', 0x30},
        {'\\', 0x2B},
        {'c', 0x2E},
        {'\\', 0x2B},
        {'n', 0x31}}},
      {"\"\" \"#\" \"\xc3\xa9\"", {{'#', 0x04}, {0x82, 0}}},
      {"RAW:e0:52 raw:0:3B RAW:FF:00", {{0xE0, 0x52}, {0, 0x3B}, {0xFF, 0}}},
      {"F1 # F2 \"quoted\"\nF3#F4\n  # whole line\r\nENTER\r\n",
       {{0, 0x3B}, {0, 0x3D}, {0x0D, 0x1C}}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<Key> keys;
    std::string err;
    // ASSERT stops at the first form that is refused, since its keys would have nothing useful to
    // compare.
    ASSERT_TRUE(ParseKeys(c.text, "keys.txt", &keys, &err)) << err;
    EXPECT_EQ(KeysText(keys), KeysText(c.keys));
  }
}

TEST(ParseKeys, RefusesTokensWithTheirLine) {
  const struct {
    const char* text;
    const char* err;
  } cases[] = {
      {"F11", "k:1: not a key: 'F11'"},
      {"ENTER\n\n  F0 ENTER", "k:3: not a key: 'F0'"},
      {"# F0\nab", "k:2: not a key: 'ab'"},
      {"RAW:100:1", "k:1: not a key: 'RAW:100:1'"},
      {"RAW:e0", "k:1: not a key: 'RAW:e0'"},
      {"RAW:zz:01", "k:1: not a key: 'RAW:zz:01'"},
      {"RAW::01", "k:1: not a key: 'RAW::01'"},
      {"F1\n\"open\nENTER", "k:2: unterminated text: '\"open'"},
      {R"("ends in an escaped quote\")",
       R"(k:1: unterminated text: '"ends in an escaped quote\"')"},
      {"\"ab\"cd", "k:1: not a key: '\"ab\"cd'"},
      {"\" \"x", "k:1: not a key: '\" \"x'"},  // a lone quote opens text
      {"\"\xe2\x82\xac\"",
       "k:1: text with a character outside code page 437: '\"\xe2\x82\xac\"'"},
      {"\xe2\x82\xac", "k:1: not a key: '\xe2\x82\xac'"},
      {"\xff", "k:1: not a key: '\xff'"},
      {"x\n\n\n\nLONG_TOKEN_0123456789_0123456789_0123456789_0123456789_"
       "0123456789",
       "k:5: not a key: "
       "'LONG_TOKEN_0123456789_0123456789_0123456789_0123456789_01234...'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<Key> keys;
    std::string err;
    EXPECT_FALSE(ParseKeys(c.text, "k", &keys, &err));
    EXPECT_EQ(err, c.err);
  }
}

TEST(KeyCodes, CodePageRoundTrips) {
  // Every byte but 0x00 (a blank, like 0x20) shows as a code point of its own.
  EXPECT_EQ(Cp437FromCodePoint(U' '), 0x20);
  for (int b = 1; b < 256; ++b) {
    SCOPED_TRACE(b);
    // The result is an int, so -1 for "no such byte" can never pass for one of the bytes.
    EXPECT_EQ(Cp437FromCodePoint(Cp437ToCodePoint(static_cast<uint8_t>(b))), b);
  }
  EXPECT_EQ(Cp437FromCodePoint(U'\u20AC'), -1);
  // The round trip alone would also pass with two glyphs swapped in both directions, so one real
  // pair is fixed here.
  EXPECT_EQ(Cp437ToCodePoint(0xDA), U'\u250C');
}

TEST(OpenHeadless, ReadsTheKeysFileAndNamesItInErrors) {
  TempDir dir;
  std::string err;
  WriteFile(dir.File("good"), "F1 \"ok\"\n");
  auto console = OpenHeadless(dir.File("good"), "", &err);
  ASSERT_NE(console, nullptr) << err;
  Key key;
  ASSERT_TRUE(console->ReadKey(&key));
  // Compared inside EXPECT_TRUE because the operator== above sits in an unnamed namespace, where
  // the templates behind EXPECT_EQ would not find it.
  EXPECT_TRUE(key == (Key{0, 0x3B}));

  WriteFile(dir.File("bad"), "F1\n# two\nF99\n");
  EXPECT_EQ(OpenHeadless(dir.File("bad"), "", &err), nullptr);
  EXPECT_EQ(err, dir.File("bad") + ":3: not a key: 'F99'");

  EXPECT_EQ(OpenHeadless(dir.File("missing"), "", &err), nullptr);
  EXPECT_EQ(err, dir.File("missing") + ": No such file or directory");

  // The keys are good here, so the failure comes from the transcript path: it is opened with the
  // console, not at the first dump.
  EXPECT_EQ(OpenHeadless(dir.File("good"), dir.File("no/such/dir"), &err),
            nullptr);
  EXPECT_EQ(err, dir.File("no/such/dir") + ": No such file or directory");
}

// The screen as 25 lines after a header, trailing blanks dropped.
std::string Dump(int number, int row, int column,
                 std::vector<std::string> lines) {
  std::string out = "=== screen " + std::to_string(number) + " cursor " +
                    std::to_string(row) + "," + std::to_string(column) +
                    " ===\n";
  // Pads with empty rows to the full screen height, so callers list rows only down to the last one
  // they care about.
  lines.resize(kRows);
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

// Each ReadKey dumps the screen before giving its key, even the one that finds no key left. That
// makes dumps 1 to 3, and Finish adds dump 4.
TEST(HeadlessConsole, WritesTheTranscriptAndRunsOutOfKeys) {
  TempDir dir;
  const std::string screens = dir.File("screens");
  WriteFile(screens, "earlier run\n");  // appended to, never truncated
  std::string err;
  auto console = OpenHeadlessFromText("x ENTER", screens, &err);
  ASSERT_NE(console, nullptr) << err;
  ScreenBuffer& screen = console->screen();

  Put(screen, 0, 0, "AB   ");
  Put(screen, 2, 3, "\xda\xc4\xbf \x07");
  screen.SetCursor(12, 30);
  Key key;
  ASSERT_TRUE(console->ReadKey(&key));
  EXPECT_TRUE(key == (Key{'x', 0x2D}));

  Put(screen, 24, 78, "CDE");  // stops at the end of the screen
  screen.SetCursor(24, 79);
  ASSERT_TRUE(console->ReadKey(&key));
  EXPECT_TRUE(key == (Key{0x0D, 0x1C}));
  console->Beep();

  testing::internal::CaptureStderr();
  EXPECT_FALSE(console->ReadKey(&key));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ctlinstall: no more keys in keys\n");
  // Drawn after the keys ran out, so only the final dump can show it.
  Put(screen, 5, 0, "last");
  console->Finish();
  // The second Finish and the destructor must add nothing, or a fifth dump would follow.
  console->Finish();
  console.reset();

  std::vector<std::string> first = {"AB", "", "   \u250c\u2500\u2510 \u2022"};
  std::vector<std::string> second = first;
  // Grown to full height first, so that index 24 exists.
  second.resize(kRows);
  second[24] = std::string(78, ' ') + "CD";
  std::vector<std::string> last = second;
  last[5] = "last";
  EXPECT_EQ(ReadFile(screens),
            "earlier run\n" + Dump(1, 12, 30, first) + Dump(2, 24, 79, second) +
                "BEEP\n" + Dump(3, 24, 79, second) + Dump(4, 24, 79, last));
}

TEST(HeadlessConsole, EndsWithAFinalDumpWhenDestroyed) {
  TempDir dir;
  const std::string screens = dir.File("screens");
  std::string err;
  {
    auto console = OpenHeadlessFromText("", screens, &err);
    ASSERT_NE(console, nullptr) << err;
    // Neither a key read nor Finish follows, so the single dump, number 1, must come from the
    // destructor at the end of this block.
    Put(console->screen(), 0, 0, "bye");
  }
  EXPECT_EQ(ReadFile(screens), Dump(1, 0, 0, {"bye"}));
}

// A pause dumps the screen as it stands, numbered on from the key reads, and
// waits on the clock; a pause of no time is no pause at all.
TEST(HeadlessConsole, PausesDumpTheScreenAndWaitOnTheClock) {
  TempDir dir;
  const std::string screens = dir.File("screens");
  std::string err;
  auto console = OpenHeadlessFromText("ENTER", screens, &err);
  ASSERT_NE(console, nullptr) << err;
  host::clock::FakeClock clock(100);
  Put(console->screen(), 0, 0, "asked");
  Key key;
  ASSERT_TRUE(console->ReadKey(&key));
  // Drawn after the key was read, so it is missing from dump 1 and first appears in the pause's
  // dump.
  Put(console->screen(), 3, 1, "drawn before the pause");
  console->screen().SetCursor(3, 5);
  console->Pause(6, clock);
  EXPECT_EQ(clock.Seconds(), 106);
  // Neither call may add to the waited time, which stays 6, or leave a PAUSE line or a dump in the
  // transcript.
  for (int none : {0, -1}) console->Pause(none, clock);
  EXPECT_EQ(clock.waited(), 6);
  console->Finish();
  console->Pause(2, clock);  // after the end: waits, writes nothing more
  console.reset();

  std::vector<std::string> paused = {"asked", "", "",
                                     " drawn before the pause"};
  EXPECT_EQ(ReadFile(screens), Dump(1, 0, 0, {"asked"}) + "PAUSE 6\n" +
                                   Dump(2, 3, 5, paused) +
                                   Dump(3, 3, 5, paused));
}

TEST(ScreenText, KeepsTheNonBlankRowsInOrder) {
  ScreenBuffer screen;
  EXPECT_EQ(ScreenText(screen), "");
  Put(screen, 2, 4, "first  ");
  Put(screen, 20, 0, "\xc4\xc4 last");
  // Rows 2 and 20 come out as adjacent lines: blank rows between them vanish, trailing blanks go,
  // and leading blanks stay.
  EXPECT_EQ(ScreenText(screen), "    first\n\u2500\u2500 last\n");
}

TEST(HeadlessConsole, WorksWithoutATranscript) {
  std::string err;
  auto console = OpenHeadlessFromText("\"ab\"", "", &err);
  ASSERT_NE(console, nullptr) << err;
  console->Beep();
  Key key;
  ASSERT_TRUE(console->ReadKey(&key));
  // Overwrites the first key, so the check below sees 'b'.
  ASSERT_TRUE(console->ReadKey(&key));
  EXPECT_TRUE(key == (Key{'b', 0x30}));
  // Captured only to keep the message about missing keys out of the test's output.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(console->ReadKey(&key));
  testing::internal::GetCapturedStderr();
  console->Finish();
  EXPECT_FALSE(console->ReadKey(&key));  // nothing after the end
}

}  // namespace
}  // namespace host::console
