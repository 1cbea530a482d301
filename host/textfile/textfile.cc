// Text-mode reading and writing over a File.
#include "host/textfile/textfile.h"

#include <algorithm>

namespace host::textfile {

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
