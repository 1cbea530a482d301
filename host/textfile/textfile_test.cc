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
  MemoryFile(std::string data, size_t chunk) : data_(std::move(data)), chunk_(chunk) {}
  int64_t Read(void* buffer, size_t n) override {
    size_t count = std::min({n, chunk_, data_.size() - position_});
    std::memcpy(buffer, data_.data() + position_, count);
    position_ += count;
    return static_cast<int64_t>(count);
  }
  int64_t Write(const void*, size_t) override { return -1; }
  bool Seek(int64_t offset) override { position_ = static_cast<size_t>(offset); return true; }
  int64_t Size() override { return static_cast<int64_t>(data_.size()); }
  int64_t Position() override { return static_cast<int64_t>(position_); }

 private:
  std::string data_;
  size_t chunk_;
  size_t position_ = 0;
};

std::vector<std::string> Pieces(const std::string& data, size_t chunk, size_t capacity = 128) {
  TextReader reader(std::make_unique<MemoryFile>(data, chunk));
  std::vector<std::string> out;
  std::string line;
  while (reader.ReadLine(&line, capacity)) out.push_back(line);
  return out;
}

TEST(TextReader, ReadsTextModePieces) {
  using Lines = std::vector<std::string>;
  struct Case {
    const char* name;
    std::string data;
    Lines lines;
  } cases[] = {
      {"crlf", "a\r\nb\n", {"a\n", "b\n"}},
      {"lone cr", "a\rb\r\r\nc", {"a\rb\r\n", "c"}},
      {"ctrl-z", "a\nb\x1a" "c\n", {"a\n", "b"}},
      {"ctrl-z after cr", "a\r\x1a" "b", {"a\r"}},
      {"long line", std::string(130, 'x') + "\n", {std::string(127, 'x'), "xxx\n"}},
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
  ASSERT_TRUE(reader.ReadLine(&line, 2));
  EXPECT_EQ(line, "a");
  EXPECT_EQ(reader.ReadChar(), 'b');
  EXPECT_EQ(reader.PeekChar(), '\n');
  ASSERT_TRUE(reader.ReadLine(&line));
  EXPECT_EQ(line, "\n");
  ASSERT_TRUE(reader.ReadLine(&line));
  EXPECT_EQ(line, "c");
  EXPECT_EQ(reader.PeekChar(), -1);
  EXPECT_FALSE(reader.ReadLine(&line));
}

}  // namespace
}  // namespace host::textfile
