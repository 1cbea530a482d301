// SPDX-License-Identifier: GPL-3.0-or-later
// Text-mode reading and writing over a File.
#include "host/textfile/textfile.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace host::textfile {
namespace {

/// Sixteen bytes as one vector (a GCC and Clang extension that compiles to
/// the target's SIMD instructions, or to plain words where it has none).
using Bytes16 = unsigned char __attribute__((vector_size(16)));

/// Position of the first LF among the sixteen bytes at `p`, or 16.
size_t LineFeedIn16(const char* p) {
  Bytes16 bytes;
  std::memcpy(&bytes, p, sizeof bytes);
  const auto hits = bytes == '\n';
  uint64_t halves[2];
  std::memcpy(halves, &hits, sizeof halves);
  if (halves[0]) return static_cast<size_t>(__builtin_ctzll(halves[0])) / 8;
  if (halves[1]) return 8 + static_cast<size_t>(__builtin_ctzll(halves[1])) / 8;
  return 16;
}

/// Position of the first LF among the n bytes at `p`, or n. Lines are short,
/// so this looks sixteen bytes at a time from the start.
size_t FindLineFeed(const char* p, size_t n) {
  if (n < 16) {
    const void* found = std::memchr(p, '\n', n);
    return found ? static_cast<size_t>(static_cast<const char*>(found) - p) : n;
  }
  size_t i = 0;
  for (; i + 16 <= n; i += 16)
    if (size_t at = LineFeedIn16(p + i); at < 16) return i + at;
  if (i == n) return n;
  // The last sixteen bytes, overlapping ones already seen to hold no LF.
  const size_t at = LineFeedIn16(p + n - 16);
  return at < 16 ? n - 16 + at : n;
}

}  // namespace

TextReader::TextReader(std::unique_ptr<drives::File> file)
    : file_(std::move(file)) {}

int TextReader::NextRaw() {
  if (next_ == size_) {
    if (ended_ || !file_) return -1;
    int64_t got = file_->Read(buffer_, sizeof buffer_);
    if (got <= 0) {
      if (got < 0) failed_ = true;
      ended_ = true;
      return -1;
    }
    size_ = static_cast<size_t>(got);
    next_ = 0;
    scanned_ = 0;
  }
  return static_cast<unsigned char>(buffer_[next_++]);
}

int TextReader::PeekChar() {
  if (peeked_ == kNothingPeeked) peeked_ = ReadChar();
  return peeked_;
}

int TextReader::ReadChar() {
  if (peeked_ != kNothingPeeked) {
    int c = peeked_;
    peeked_ = kNothingPeeked;
    return c;
  }
  if (ended_ && next_ == size_ && pending_ < 0) return -1;
  int c;
  if (pending_ >= 0) {
    c = pending_;
    pending_ = -1;
  } else {
    c = NextRaw();
  }
  if (c == 26) {
    ended_ = true;
    next_ = size_;
    return -1;
  }
  if (c == '\r') {
    int after = NextRaw();
    if (after == '\n') return '\n';
    pending_ = after;
  }
  return c;
}

bool TextReader::ReadLine(std::string* line, size_t capacity) {
  line->clear();
  const size_t room = capacity < 2 ? 1 : capacity - 1;
  while (line->size() < room) {
    if (pending_ < 0 && peeked_ == kNothingPeeked && next_ < size_) {
      // Copy the run of bytes that need no translation in one step.
      const size_t limit = std::min(size_, next_ + (room - line->size()));
      size_t end = next_;
      while (end < limit) {
        char c = buffer_[end];
        if (c == '\n' || c == '\r' || c == 26) break;
        ++end;
      }
      line->append(buffer_ + next_, end - next_);
      next_ = end;
      if (end < limit && buffer_[end] == '\n') {
        ++next_;
        line->push_back('\n');
        return true;
      }
      if (end == limit) continue;
    }
    int c = ReadChar();
    if (c < 0) break;
    line->push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  return !line->empty();
}

void TextReader::Refill(size_t want) {
  if (next_ > 0) {
    std::memmove(buffer_, buffer_ + next_, size_ - next_);
    size_ -= next_;
    scanned_ = scanned_ > next_ ? scanned_ - next_ : 0;
    next_ = 0;
  }
  if (!file_) ended_ = true;
  while (!ended_ && size_ < want) {
    int64_t got = file_->Read(buffer_ + size_, sizeof buffer_ - size_);
    if (got <= 0) {
      if (got < 0) failed_ = true;
      ended_ = true;
      break;
    }
    size_ += static_cast<size_t>(got);
  }
}

bool TextReader::NextLine(std::string_view* line, size_t limit,
                          bool* line_end) {
  limit = std::clamp<size_t>(limit, 1, 4096);
  if (pending_ >= 0 || peeked_ != kNothingPeeked)
    return NextLineByChars(line, limit, line_end);
  // With limit + 2 bytes at hand, a line of `limit` characters and its
  // CR LF are always buffered whole.
  if (size_ - next_ < limit + 2 && !ended_) Refill(limit + 2);
  CutAtCtrlZ();
  char* start = buffer_ + next_;
  const size_t available = size_ - next_;
  const size_t search = std::min(available, limit + 2);
  const size_t lf = FindLineFeed(start, search);
  if (lf < search) {
    // Only a CR right before the LF is dropped; any other CR is a character.
    const size_t characters = (lf > 0 && start[lf - 1] == '\r') ? lf - 1 : lf;
    if (characters <= limit) {
      *line = std::string_view(start, characters);
      *line_end = true;
      next_ += lf + 1;
      return true;
    }
  }
  const size_t piece = std::min(available, limit);
  *line = std::string_view(start, piece);
  *line_end = false;
  next_ += piece;
  return piece > 0;
}

void TextReader::CutAtCtrlZ() {
  if (scanned_ >= size_) return;
  if (const void* found =
          std::memchr(buffer_ + scanned_, 26, size_ - scanned_)) {
    size_ = static_cast<size_t>(static_cast<const char*>(found) - buffer_);
    ended_ = true;
  }
  scanned_ = size_;
}

bool TextReader::NextLineByChars(std::string_view* line, size_t limit,
                                 bool* line_end) {
  scratch_.clear();
  *line_end = false;
  int c;
  while (scratch_.size() < limit && (c = ReadChar()) >= 0) {
    if (c == '\n') {
      *line_end = true;
      break;
    }
    scratch_.push_back(static_cast<char>(c));
  }
  if (!*line_end && scratch_.size() == limit && PeekChar() == '\n') {
    ReadChar();
    *line_end = true;
  }
  *line = scratch_;
  return *line_end || !scratch_.empty();
}

TextWriter::TextWriter(std::unique_ptr<drives::File> file)
    : file_(std::move(file)) {}

TextWriter::~TextWriter() { Close(); }

bool TextWriter::Write(const std::string& text) {
  for (char c : text) {
    if (c == '\n') buffer_.push_back('\r');
    buffer_.push_back(c);
  }
  if (buffer_.size() >= 65536) Flush();
  return !failed_;
}

bool TextWriter::WriteRaw(const void* data, size_t n) {
  buffer_.append(static_cast<const char*>(data), n);
  if (buffer_.size() >= 65536) Flush();
  return !failed_;
}

bool TextWriter::Flush() {
  if (!file_) return !failed_;
  if (!buffer_.empty() && !failed_) {
    int64_t put = file_->Write(buffer_.data(), buffer_.size());
    if (put != static_cast<int64_t>(buffer_.size())) failed_ = true;
  }
  buffer_.clear();
  return !failed_;
}

bool TextWriter::Sync() {
  if (!Flush()) return false;
  if (file_ && !file_->Sync()) failed_ = true;
  return !failed_;
}

bool TextWriter::Close() {
  Flush();
  file_.reset();
  return !failed_;
}

}  // namespace host::textfile
