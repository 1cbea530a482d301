// SPDX-License-Identifier: GPL-3.0-or-later
// Text helpers every command parser shares: the comma tokenizer and trimming.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace install::script {

/// Longest text of the control file: lines are read in 128-byte pieces.
constexpr size_t kMaxLine = 127;

/// True for space, tab, line feed, vertical tab, form feed and carriage return.
inline bool IsWhite(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

/// The comma tokenizer. Skips leading white space; the field runs to the
/// next comma (or the end), trailing white space removed, and is stored in
/// *field. Returns the position just after the comma, text.size() when the
/// field ended at the end of the text, or std::string::npos ("none") when no
/// field was left. Call with the returned position until it returns npos.
size_t NextField(std::string_view text, size_t position, std::string* field);
/// The same, giving the field as a view into `text`.
size_t NextField(std::string_view text, size_t position,
                 std::string_view* field);

/// Position of the first character at or after `position` that is not white.
inline size_t SkipBlanks(std::string_view text, size_t position = 0) {
  while (position < text.size() && IsWhite(text[position])) ++position;
  return position < text.size() ? position : text.size();
}

/// Steps back from `last` over white space, never below `start`, and returns
/// the position after the last character kept; when last <= start, last + 1.
inline size_t TrimEnd(std::string_view text, size_t start, size_t last) {
  if (text.empty()) return 0;
  if (last >= text.size()) last = text.size() - 1;
  if (last <= start) return last + 1;
  while (last > start && IsWhite(text[last])) --last;
  return last + 1;
}

/// Decimal conversion of the control file: leading blanks and tabs skipped,
/// an optional sign, digits up to the first other character; no digits give
/// 0. The result wraps as a 32-bit number would.
int32_t ParseNumber(std::string_view text);

/// Splits text with NextField into at most `count` fields (the rest of the
/// text is ignored). Fields that are not there are left empty. Returns how
/// many fields the text held, at most `count`.
int SplitFields(std::string_view text, std::string_view* fields, int count);

/// The line-text part of an entry line, from `position` on: leading blanks
/// and tabs skipped, trailing control characters (codes 0-31 and 127) cut;
/// commas and trailing spaces stay.
std::string_view EntryValueView(std::string_view text, size_t position);

/// The first n characters of text, or all of it.
inline std::string_view CutTo(std::string_view text, size_t n) {
  return text.substr(0, n);
}

}  // namespace install::script
