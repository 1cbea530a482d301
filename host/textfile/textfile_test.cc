// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of text-mode reading: line pieces, CR LF, Ctrl-Z and look-ahead.
#include "host/textfile/textfile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace host::textfile {
namespace {

/// A read-only in-memory file that hands out at most `chunk` bytes per read.
class MemoryFile : public drives::File {
 public:
  // chunk must be at least 1: with 0 the first Read would return 0, which TextReader takes as the
  // end of the file.
  MemoryFile(std::string data, size_t chunk)
      : data_(std::move(data)), chunk_(chunk) {}
  int64_t Read(void* buffer, size_t n) override {
    // Five bytes with a chunk of 2 arrive as 2, 2, 1 and then 0. The subtraction is unsigned, so
    // position_ must stay within the data.
    size_t count = std::min({n, chunk_, data_.size() - position_});
    std::memcpy(buffer, data_.data() + position_, count);
    position_ += count;
    return static_cast<int64_t>(count);
  }
  int64_t Write(const void*, size_t) override { return -1; }
  bool Seek(int64_t offset) override {
    position_ = static_cast<size_t>(offset);
    return true;
  }
  int64_t Size() override { return static_cast<int64_t>(data_.size()); }
  int64_t Position() override { return static_cast<int64_t>(position_); }

 private:
  std::string data_;
  size_t chunk_;
  size_t position_ = 0;
};

std::vector<std::string> Pieces(const std::string& data, size_t chunk,
                                size_t capacity = 128) {
  // The reader is new for each call, so no look-ahead or end state carries over between chunk
  // sizes.
  TextReader reader(std::make_unique<MemoryFile>(data, chunk));
  std::vector<std::string> out;
  std::string line;
  while (reader.ReadLine(&line, capacity)) out.push_back(line);
  return out;
}

TEST(TextReader, ReadsTextModePieces) {
  using Lines = std::vector<std::string>;
  // A capacity of 128 leaves room for 127 characters, so 130 x and an LF come as 127 x, then three
  // x with the LF. In "b\r\r\n" the first CR is kept and the second is dropped with its LF. The
  // Ctrl-Z literals are split because a hex escape would take in a following a, b or c as another
  // digit.
  struct Case {
    const char* name;
    std::string data;
    Lines lines;
  } cases[] = {
      {"crlf", "a\r\nb\n", {"a\n", "b\n"}},
      {"lone cr", "a\rb\r\r\nc", {"a\rb\r\n", "c"}},
      {"ctrl-z",
       "a\nb\x1a"
       "c\n",
       {"a\n", "b"}},
      {"ctrl-z after cr",
       "a\r\x1a"
       "b",
       {"a\r"}},
      {"long line",
       std::string(130, 'x') + "\n",
       {std::string(127, 'x'), "xxx\n"}},
      {"nul kept", std::string("a\0b\n", 4), {std::string("a\0b\n", 4)}},
      {"empty", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Short reads put every character at a buffer boundary once.
    for (size_t chunk : {size_t{1}, size_t{2}, size_t{3}, size_t{65536}}) {
      SCOPED_TRACE(chunk);
      EXPECT_EQ(Pieces(c.data, chunk), c.lines);
    }
  }
}

TEST(TextReader, PeekDoesNotConsume) {
  TextReader reader(std::make_unique<MemoryFile>("ab\r\nc", 1));
  std::string line;
  EXPECT_EQ(reader.PeekChar(), 'a');
  EXPECT_EQ(reader.PeekChar(), 'a');
  // Capacity 2 leaves room for one character, and that is the peeked 'a', so ReadLine must use up
  // the look-ahead before it touches the buffer.
  ASSERT_TRUE(reader.ReadLine(&line, 2));
  EXPECT_EQ(line, "a");
  EXPECT_EQ(reader.ReadChar(), 'b');
  // Peeking reads the CR and the LF and holds them as one LF, which the next ReadLine gives as a
  // line of its own.
  EXPECT_EQ(reader.PeekChar(), '\n');
  ASSERT_TRUE(reader.ReadLine(&line));
  EXPECT_EQ(line, "\n");
  ASSERT_TRUE(reader.ReadLine(&line));
  EXPECT_EQ(line, "c");
  // The end is remembered as a peeked -1, distinct from the -2 that means nothing is peeked.
  // ReadLine then takes that -1 and returns false.
  EXPECT_EQ(reader.PeekChar(), -1);
  EXPECT_FALSE(reader.ReadLine(&line));
}

/// One NextLine result: the characters and whether an LF ended them.
struct Line {
  std::string text;
  bool line_end;
  bool operator==(const Line&) const = default;
};

std::vector<Line> NextLines(const std::string& data, size_t chunk,
                            size_t limit = 127) {
  TextReader reader(std::make_unique<MemoryFile>(data, chunk));
  std::vector<Line> out;
  std::string_view line;
  bool line_end = false;
  // The view points into the reader's buffer, and the next call may move those bytes, so each line
  // is copied before reading on.
  while (reader.NextLine(&line, limit, &line_end))
    out.push_back({std::string(line), line_end});
  return out;
}

/// What NextLine must give, built from ReadLine's 128-byte pieces: a piece
/// of 127 characters also takes an LF that follows it.
std::vector<Line> ExpectedLines(const std::string& data) {
  TextReader reader(std::make_unique<MemoryFile>(data, 65536));
  std::vector<Line> out;
  std::string piece;
  while (reader.ReadLine(&piece, 128)) {
    bool line_end = !piece.empty() && piece.back() == '\n';
    if (line_end) {
      // With 127 x and an LF, ReadLine fills its piece before the LF and would give the LF as a
      // separate piece. Peeking here joins it to the line, as NextLine does. With 126 x the LF is
      // already in the piece and is only taken off.
      piece.pop_back();
    } else if (piece.size() == 127 && reader.PeekChar() == '\n') {
      reader.ReadChar();
      line_end = true;
    }
    out.push_back({piece, line_end});
  }
  return out;
}

TEST(TextReader, NextLineGivesLinesWithoutTheirLineFeed) {
  using Lines = std::vector<Line>;
  const std::string x127(127, 'x');
  // The cases around 127 test the window of limit + 2 = 129 bytes. After 127 characters a CR LF
  // still fits, so the line is whole. After 128 the LF is the 130th byte, so a piece of 127 comes
  // first and "y" follows. A lone CR after 127 characters is a character itself and starts the
  // next piece.
  struct Case {
    const char* name;
    std::string data;
    Lines lines;
  } cases[] = {
      {"crlf and lf", "a\r\nb\n\n", {{"a", true}, {"b", true}, {"", true}}},
      {"lone cr stays", "a\rb\r\r\nc", {{"a\rb\r", true}, {"c", false}}},
      {"cr at the end", "a\r", {{"a\r", false}}},
      {"ctrl-z ends",
       "a\nb\x1a"
       "c\n",
       {{"a", true}, {"b", false}}},
      {"ctrl-z after cr",
       "a\r\x1a"
       "b",
       {{"a\r", false}}},
      {"ctrl-z first",
       "\x1a"
       "a\n",
       {}},
      {"127 and lf", x127 + "\nz", {{x127, true}, {"z", false}}},
      {"127 and cr lf", x127 + "\r\nz", {{x127, true}, {"z", false}}},
      {"128 and cr lf", x127 + "y\r\n", {{x127, false}, {"y", true}}},
      {"127 and lone cr", x127 + "\rz\n", {{x127, false}, {"\rz", true}}},
      {"126 and cr lf", x127.substr(1) + "\r\n", {{x127.substr(1), true}}},
      {"nul kept", std::string("a\0b\n", 4), {{std::string("a\0b", 3), true}}},
      {"empty", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (size_t chunk : {size_t{1}, size_t{2}, size_t{3}, size_t{65536}}) {
      SCOPED_TRACE(chunk);
      EXPECT_EQ(NextLines(c.data, chunk), c.lines);
    }
  }
}

TEST(TextReader, NextLineAgreesWithReadLineAcrossBufferRefills) {
  // Well over one 64 KiB buffer of lines of every length around the limit,
  // with CR LF, lone CRs and LFs, so that every split of a line and of a
  // CR LF pair at the end of the buffered bytes occurs.
  std::string data;
  for (int i = 0; data.size() < 300000; ++i) {
    // 7 and 260 share no factor, so any 260 turns in a row give each length from 0 to 259 once.
    // Turns ending in a lone CR or in nothing run on into the next turn's text, and the changing
    // letter shows where one run meets another.
    data.append(static_cast<size_t>(i * 7 % 260),
                static_cast<char>('a' + i % 26));
    static const char* const kEnds[] = {"\r\n", "\n", "\r", "\r\r\n", ""};
    data += kEnds[i % 5];
  }
  const std::vector<Line> expected = ExpectedLines(data);
  // Guards against a comparison of two nearly empty lists, which would pass without testing
  // anything.
  ASSERT_GT(expected.size(), 1000u);
  // With a chunk of 1 the buffer never holds more than the 129 bytes NextLine asks for, so unread
  // bytes are moved to the front again and again. The larger chunks leave more lines buffered
  // between refills.
  for (size_t chunk : {size_t{1}, size_t{1000}, size_t{65536}}) {
    SCOPED_TRACE(chunk);
    EXPECT_EQ(NextLines(data, chunk), expected);
  }
}

TEST(TextReader, NextLineAfterLookAhead) {
  TextReader reader(std::make_unique<MemoryFile>("ab\r\ncd\r\ne", 65536));
  std::string_view line;
  bool line_end = false;
  EXPECT_EQ(reader.ReadChar(), 'a');
  EXPECT_EQ(reader.PeekChar(), 'b');
  // The peeked 'b' is no longer among the unread buffer bytes, so NextLine has to build this line
  // character by character in its scratch string.
  ASSERT_TRUE(reader.NextLine(&line, 127, &line_end));
  EXPECT_EQ(line, "b");
  EXPECT_TRUE(line_end);
  // The look-ahead is used up, so this line comes straight from the buffer again and must start
  // right after the first CR LF.
  ASSERT_TRUE(reader.NextLine(&line, 127, &line_end));
  EXPECT_EQ(line, "cd");
  ASSERT_TRUE(reader.NextLine(&line, 127, &line_end));
  EXPECT_EQ(line, "e");
  // The last line has no LF: the call succeeds, but line_end is false.
  EXPECT_FALSE(line_end);
  EXPECT_FALSE(reader.NextLine(&line, 127, &line_end));
  EXPECT_EQ(reader.ReadChar(), -1);
}

}  // namespace
}  // namespace host::textfile
