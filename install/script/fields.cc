// SPDX-License-Identifier: GPL-3.0-or-later
// The comma tokenizer and the trimming helpers of the control file.
#include "install/script/fields.h"

namespace install::script {

// Cuts control-file text into comma-separated fields and converts pieces of it to numbers or entry
// values. The view form of NextField does the scanning; the string form copies its result, and
// SplitFields calls it repeatedly through SplitInto. The position is the only state between calls,
// and views point into the caller's text, which must outlive them.
size_t NextField(std::string_view text, size_t position,
                 std::string_view* field) {
  const char* p = text.data();
  const size_t n = text.size();
  size_t start = position;
  while (start < n && IsWhite(p[start])) ++start;
  if (start >= n) {  // Also when position is npos.
    *field = std::string_view();
    return std::string::npos;
  }
  size_t end = start;
  while (end < n && p[end] != ',') ++end;
  // p[start] is not white, so trimming stops there at the latest.
  size_t last = end;
  while (last > start + 1 && IsWhite(p[last - 1])) --last;
  *field = std::string_view(p + start, last - start);
  // A last field returns n, not npos, so the caller still takes it; the next call reports npos.
  // "a," also returns n, which is why a trailing comma adds no field.
  return end < n ? end + 1 : n;
}

size_t NextField(std::string_view text, size_t position, std::string* field) {
  std::string_view view;
  position = NextField(text, position, &view);
  field->assign(view);
  return position;
}

int32_t ParseNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    negative = text[i] == '-';
    ++i;
  }
  // Unsigned arithmetic wraps, where signed overflow would be undefined: 4294967297 becomes 1.
  uint32_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = value * 10u + static_cast<uint32_t>(text[i] - '0');
  if (negative) value = 0u - value;
  return static_cast<int32_t>(value);
}

namespace {

template <typename Field>
int SplitInto(std::string_view text, Field* fields, int count) {
  int found = 0;
  size_t position = 0;
  for (int i = 0; i < count; ++i) {
    // Once the text has run out, npos goes back in and yields npos and an empty field again, which
    // clears the remaining slots. "a, b" with three slots gives positions 2, 4 and npos, so found
    // stays 2.
    position = NextField(text, position, &fields[i]);
    if (position != std::string::npos) found = i + 1;
  }
  return found;
}

}  // namespace

int SplitFields(std::string_view text, std::string_view* fields, int count) {
  return SplitInto(text, fields, count);
}

std::string_view EntryValueView(std::string_view text, size_t position) {
  while (position < text.size() &&
         (text[position] == ' ' || text[position] == '\t'))
    ++position;
  size_t end = text.size();
  while (end > position) {
    // Without the cast, bytes from 128 up could be negative and be cut as control characters.
    unsigned char c = static_cast<unsigned char>(text[end - 1]);
    if (c >= 32 && c != 127) break;
    --end;
  }
  return position < end ? text.substr(position, end - position)
                        : std::string_view();
}

}  // namespace install::script
