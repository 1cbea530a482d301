// SPDX-License-Identifier: GPL-3.0-or-later
// DOS path splitting.
#include "host/drives/dos_path.h"

#include "host/text/ascii.h"

namespace host::drives {

// Splits off an optional drive prefix: "c:foo" gives drive 3 and rest "foo", while a path without
// a colon in second place gives drive 0 and is passed through whole. The length and NUL checks
// return before either output is written.
Error SplitDrive(std::string_view path, int* drive, std::string_view* rest) {
  if (path.size() > kMaxDosPath) return Error::kNameTooLong;
  if (path.find('\0') != std::string_view::npos) return Error::kInvalidName;
  *drive = 0;
  *rest = path;
  if (path.size() >= 2 && path[1] == ':') {
    char letter = text::AsciiUpper(path[0]);
    if (letter < 'A' || letter > 'Z') return Error::kInvalidName;
    *drive = letter - 'A' + 1;
    *rest = path.substr(2);
  }
  return Error::kNone;
}

// Applies rest on top of what parts already holds, so parts must carry the current directory on
// entry; a leading separator empties it first. With parts {A, B}, "..\C" leaves {A, C}.
void ApplyComponents(std::string_view rest, MediumPath* parts) {
  size_t pos = 0;
  if (!rest.empty() && IsDosSeparator(rest[0])) parts->clear();
  size_t separators = 0;
  for (char c : rest) separators += IsDosSeparator(c);
  // N separators bound at most N + 1 components, so the appends below never reallocate.
  parts->reserve(parts->size() + separators + 1);
  while (pos < rest.size()) {
    size_t end = pos;
    while (end < rest.size() && !IsDosSeparator(rest[end])) ++end;
    std::string_view part = rest.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts->empty()) parts->pop_back();  // the root stays the root
      continue;
    }
    parts->emplace_back(part);
  }
}

// Expects drive counted from 1, as SplitDrive numbers letters; its 0 for no drive must be resolved
// beforehand.
std::string FormatDosPath(int drive, const MediumPath& parts) {
  std::string text;
  text.reserve(DosPathLength(parts));
  text += static_cast<char>('A' + drive - 1);
  text += ":\\";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) text += '\\';
    text += parts[i];
  }
  return text;
}

size_t DosPathLength(const MediumPath& parts) {
  size_t length = 3;  // the drive, the colon and the root's separator
  for (const std::string& part : parts) length += part.size();
  // Separators stand only between components: {A, BC} gives 3 + 3 + 1 = 7, as in "C:\A\BC".
  return parts.empty() ? length : length + parts.size() - 1;
}

}  // namespace host::drives
