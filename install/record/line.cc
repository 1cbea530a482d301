// SPDX-License-Identifier: GPL-3.0-or-later
// Record lines: members kept in key order, written by RapidJSON's writer
// when their texts are plain.
#include "install/record/line.h"

// Runs of plain bytes are copied sixteen at a time.
#if defined(__SSE2__)
#define RAPIDJSON_SSE2
#endif
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstring>
#include <limits>

namespace install::record {
namespace {

// Bytes that both writers give as they are: everything of ASCII from the
// space up. Quotes and backslashes are escaped alike; control characters
// are not (RapidJSON writes their hex digits in upper case), and bytes past
// ASCII take the byte carriage first.
bool IsPlain(std::string_view text) {
  if (text.size() > std::numeric_limits<rapidjson::SizeType>::max())
    return false;
  // Eight bytes at a time: a byte under 0x20 turns its top bit on when
  // 0x20 is taken from it, a byte from 0x80 up has it on already (a borrow
  // only runs on from a byte that is caught itself).
  constexpr uint64_t kSpaces = 0x2020202020202020, kTops = 0x8080808080808080;
  size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    if (((word - kSpaces) | word) & kTops) return false;
  }
  for (; i < text.size(); ++i) {
    const auto u = static_cast<unsigned char>(text[i]);
    if (u < 0x20 || u >= 0x80) return false;
  }
  return true;
}

}  // namespace

Line::Member* Line::Slot(const char* key) {
  size_t at = 0;
  while (at < count_) {
    const int order = std::strcmp(members_[at].key, key);
    if (order == 0) return &members_[at];
    if (order > 0) break;
    ++at;
  }
  if (count_ == members_.size()) {
    overflow_ = true;
    return nullptr;
  }
  for (size_t i = count_; i > at; --i) members_[i] = members_[i - 1];
  ++count_;
  members_[at] = Member{};
  members_[at].key = key;
  return &members_[at];
}

void Line::Set(const char* key, std::string_view text) {
  if (Member* m = Slot(key)) {
    m->text = text;
    m->is_text = true;
  }
}

void Line::Set(const char* key, int64_t number) {
  if (Member* m = Slot(key)) {
    m->number = number;
    m->is_text = false;
  }
}

Json Line::ToJson() const {
  Json value = Json::object();
  for (size_t i = 0; i < count_; ++i) {
    const Member& m = members_[i];
    if (m.is_text)
      value[m.key] = std::string(m.text);
    else
      value[m.key] = m.number;
  }
  return value;
}

bool Line::Plain() const {
  for (size_t i = 0; i < count_; ++i) {
    if (!IsPlain(members_[i].key)) return false;
    if (members_[i].is_text && !IsPlain(members_[i].text)) return false;
  }
  return true;
}

struct LineWriter::State {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer{buffer};
};

LineWriter::LineWriter() : state_(std::make_unique<State>()) {}
LineWriter::~LineWriter() = default;

void LineWriter::Append(const Line& line, std::string* out) {
  if (!line.Plain()) {
    *out += DumpRecord(line.ToJson());
    return;
  }
  rapidjson::StringBuffer& buffer = state_->buffer;
  rapidjson::Writer<rapidjson::StringBuffer>& writer = state_->writer;
  buffer.Clear();
  writer.Reset(buffer);
  writer.StartObject();
  for (size_t i = 0; i < line.count_; ++i) {
    const Line::Member& m = line.members_[i];
    writer.Key(m.key, static_cast<rapidjson::SizeType>(std::strlen(m.key)));
    if (m.is_text)
      writer.String(m.text.data(),
                    static_cast<rapidjson::SizeType>(m.text.size()));
    else
      writer.Int64(m.number);
  }
  writer.EndObject();
  out->append(buffer.GetString(), buffer.GetSize());
}

}  // namespace install::record
