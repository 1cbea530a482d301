// Text helpers every command parser shares: the comma tokenizer and trimming.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace install::script {

/// Longest text of the control file: lines are read in 128-byte pieces.
constexpr size_t kMaxLine = 127;

/// True for space, tab, line feed, vertical tab, form feed and carriage return.
bool IsWhite(char c);

/// The comma tokenizer. Skips leading white space; the field runs to the
/// next comma (or the end), trailing white space removed, and is stored in
/// *field. Returns the position just after the comma, text.size() when the
/// field ended at the end of the text, or std::string::npos ("none") when no
/// field was left. Call with the returned position until it returns npos.
size_t NextField(const std::string& text, size_t position, std::string* field);

/// Position of the first character at or after `position` that is not white.
size_t SkipBlanks(const std::string& text, size_t position = 0);

/// Steps back from `last` over white space, never below `start`, and returns
/// the position after the last character kept; when last <= start, last + 1.
size_t TrimEnd(const std::string& text, size_t start, size_t last);

/// Removes the first n characters of text in place.
void DropLeading(std::string* text, size_t n);

/// Decimal conversion of the control file: leading blanks and tabs skipped,
/// an optional sign, digits up to the first other character; no digits give
/// 0. The result wraps as a 32-bit number would.
int32_t ParseNumber(const std::string& text);

/// Splits text with NextField into at most `count` fields (the rest of the
/// text is ignored). Fields that are not there are left empty. Returns how
/// many fields the text held, at most `count`.
int SplitFields(const std::string& text, std::string* fields, int count);

/// The line-text part of an entry line, from `position` on: leading blanks
/// and tabs skipped, trailing control characters (codes 0-31 and 127) cut;
/// commas and trailing spaces stay.
std::string EntryValue(const std::string& text, size_t position);

/// Cuts text to at most n characters.
void CutTo(std::string* text, size_t n);

}  // namespace install::script
