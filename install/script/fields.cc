// The comma tokenizer and the trimming helpers of the control file.
#include "install/script/fields.h"

namespace install::script {

bool IsWhite(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

size_t SkipBlanks(const std::string& text, size_t position) {
  while (position < text.size() && IsWhite(text[position])) ++position;
  return position < text.size() ? position : text.size();
}

size_t TrimEnd(const std::string& text, size_t start, size_t last) {
  if (text.empty()) return 0;
  if (last >= text.size()) last = text.size() - 1;
  if (last <= start) return last + 1;
  while (last > start && IsWhite(text[last])) --last;
  return last + 1;
}

void DropLeading(std::string* text, size_t n) {
  text->erase(0, n < text->size() ? n : text->size());
}

size_t NextField(const std::string& text, size_t position, std::string* field) {
  field->clear();
  if (position == std::string::npos) return std::string::npos;
  size_t start = SkipBlanks(text, position);
  if (start >= text.size()) return std::string::npos;
  size_t comma = text.find(',', start);
  size_t end = comma == std::string::npos ? text.size() : comma;
  if (end > start) field->assign(text, start, TrimEnd(text, start, end - 1) - start);
  return comma == std::string::npos ? text.size() : comma + 1;
}

int32_t ParseNumber(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    negative = text[i] == '-';
    ++i;
  }
  uint32_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = value * 10u + static_cast<uint32_t>(text[i] - '0');
  if (negative) value = 0u - value;
  return static_cast<int32_t>(value);
}

int SplitFields(const std::string& text, std::string* fields, int count) {
  int found = 0;
  size_t position = 0;
  for (int i = 0; i < count; ++i) {
    position = NextField(text, position, &fields[i]);
    if (position != std::string::npos) found = i + 1;
  }
  return found;
}

std::string EntryValue(const std::string& text, size_t position) {
  while (position < text.size() && (text[position] == ' ' || text[position] == '\t'))
    ++position;
  size_t end = text.size();
  while (end > position) {
    unsigned char c = static_cast<unsigned char>(text[end - 1]);
    if (c >= 32 && c != 127) break;
    --end;
  }
  return position < end ? text.substr(position, end - position) : std::string();
}

void CutTo(std::string* text, size_t n) {
  if (text->size() > n) text->resize(n);
}

}  // namespace install::script
