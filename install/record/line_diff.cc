// SPDX-License-Identifier: GPL-3.0-or-later
// Line diffs by a longest common subsequence over whole lines, and undoing
// them against a text that may have been edited by hand since.
#include "install/record/line_diff.h"

#include <algorithm>
#include <cstdint>

namespace install::record {
namespace {

// Bounds the differing middle of each text, not its whole length. A common length is then at most
// 1500, so it also fits the two-byte entries of the table in DiffLines.
constexpr size_t kMaxCompared = 1500;  // 4.5 MB of lengths at most

bool IsSectionLine(const std::string& line) {
  size_t i = line.find_first_not_of(" \t");
  return i != std::string::npos && line[i] == '[';
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line;
  return text;
}

// True when `lines` holds the edit's context and added lines at `pos`.
bool StandsAt(const std::vector<std::string>& lines, size_t pos,
              const LineEdit& e) {
  // The first test keeps lines.size() - pos from wrapping below zero.
  if (pos > lines.size() || e.added.size() > lines.size() - pos) return false;
  // With no line before, the run began the file, so only position 0 fits; a missing line after
  // ties it to the end in the same way. For an edit that only removed lines, these neighbours are
  // all there is to recognise its place by.
  if (e.before ? (pos == 0 || lines[pos - 1] != *e.before) : pos != 0)
    return false;
  for (size_t i = 0; i < e.added.size(); ++i)
    if (lines[pos + i] != e.added[i]) return false;
  size_t end = pos + e.added.size();
  return e.after ? end < lines.size() && lines[end] == *e.after
                 : end == lines.size();
}

}  // namespace

std::string SectionOf(const LineEdit& edit) {
  // A run that only removed lines is judged by those. An appended "[Sample]" run below
  // "[Extensions]" gives "[Sample]", though edit.section holds the line above.
  const std::vector<std::string>& run =
      edit.added.empty() ? edit.removed : edit.added;
  const std::string& line =
      !run.empty() && IsSectionLine(run[0]) ? run[0] : edit.section;
  return line.substr(0, line.find_first_of("\r\n"));
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // The line end stays with its line, so joining the lines gives the text back byte for byte:
    // "a\nb" splits into "a\n" and "b", an empty text into no lines.
    end = end == std::string::npos ? text.size() : end + 1;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

std::vector<LineEdit> DiffLines(const std::string& old_text,
                                const std::string& new_text) {
  std::vector<std::string> a = SplitLines(old_text), b = SplitLines(new_text);
  // Lines shared at both ends are never part of an edit.
  size_t head = 0;
  while (head < a.size() && head < b.size() && a[head] == b[head]) ++head;
  // Counts only lines the head left over, so none is shared twice: from "a\n" to "a\na\n" the head
  // is 1 and the tail 0.
  size_t tail = 0;
  while (tail < a.size() - head && tail < b.size() - head &&
         a[a.size() - 1 - tail] == b[b.size() - 1 - tail])
    ++tail;
  size_t n = a.size() - head - tail, m = b.size() - head - tail;

  // Pairs (old line, new line) kept, in order.
  std::vector<std::pair<size_t, size_t>> kept;
  // When one side is empty or too long, no pair is kept here and the whole middle becomes one
  // edit.
  if (n > 0 && m > 0 && n <= kMaxCompared && m <= kMaxCompared) {
    // at(i, j) is the longest common length of the middles from i and j on; the extra row and
    // column stay 0 as the ends.
    std::vector<uint16_t> len((n + 1) * (m + 1), 0);
    auto at = [&](size_t i, size_t j) -> uint16_t& {
      return len[i * (m + 1) + j];
    };
    // Filled from the back, so that the walk below can go forward and yield its pairs in order.
    for (size_t i = n; i-- > 0;)
      for (size_t j = m; j-- > 0;)
        at(i, j) = a[head + i] == b[head + j]
                       ? static_cast<uint16_t>(at(i + 1, j + 1) + 1)
                       : std::max(at(i + 1, j), at(i, j + 1));
    for (size_t i = 0, j = 0; i < n && j < m;) {
      if (a[head + i] == b[head + j]) {
        kept.push_back({head + i, head + j});
        ++i;
        ++j;
      } else if (at(i + 1, j) >= at(i, j + 1)) {
        ++i;
      } else {
        ++j;
      }
    }
  }
  // A closing pair, the first tail lines or one past both ends, makes the loop below emit the run
  // before it too.
  kept.push_back({a.size() - tail, b.size() - tail});

  std::vector<LineEdit> edits;
  size_t i = head, j = head;
  for (auto [ki, kj] : kept) {
    if (ki > i || kj > j) {
      LineEdit e;
      e.at = i;
      e.removed.assign(a.begin() + i, a.begin() + ki);
      e.added.assign(b.begin() + j, b.begin() + kj);
      if (j > 0) e.before = b[j - 1];
      // Both neighbours come from the new text, since that is where UndoEdits looks for them. They
      // are kept lines, so undoing another edit never changes them.
      if (kj < b.size()) e.after = b[kj];
      for (size_t k = j; k-- > 0;)
        if (IsSectionLine(b[k])) {
          e.section = b[k];
          break;
        }
      edits.push_back(std::move(e));
    }
    i = ki + 1;
    j = kj + 1;
  }
  return edits;
}

std::string UndoEdits(const std::string& text,
                      const std::vector<LineEdit>& edits,
                      std::vector<size_t>* skipped) {
  std::vector<std::string> lines = SplitLines(text);
  // Where each edit's added lines began in the new text.
  std::vector<size_t> new_at(edits.size());
  int64_t shift = 0;
  for (size_t k = 0; k < edits.size(); ++k) {
    new_at[k] = static_cast<size_t>(static_cast<int64_t>(edits[k].at) + shift);
    shift += static_cast<int64_t>(edits[k].added.size()) -
             static_cast<int64_t>(edits[k].removed.size());
  }
  // Last to first, since taking an edit back moves only the lines below it, and the places of
  // earlier edits still hold.
  for (size_t k = edits.size(); k-- > 0;) {
    const LineEdit& e = edits[k];
    size_t pos = new_at[k];
    if (!StandsAt(lines, pos, e)) {
      size_t found = 0, count = 0;
      // Position lines.size() is tried too, for a run of removed lines at the end. Two matches are
      // enough to call the place ambiguous.
      for (size_t p = 0; p <= lines.size() && count < 2; ++p)
        if (StandsAt(lines, p, e)) {
          found = p;
          ++count;
        }
      if (count != 1) {
        skipped->push_back(k);
        continue;
      }
      pos = found;
    }
    lines.erase(lines.begin() + pos, lines.begin() + pos + e.added.size());
    lines.insert(lines.begin() + pos, e.removed.begin(), e.removed.end());
  }
  // Indices were gathered last to first; reversing the whole vector puts them in ascending order,
  // so it should come in empty.
  std::reverse(skipped->begin(), skipped->end());
  return JoinLines(lines);
}

bool ApplyEdits(const std::string& old_text, const std::vector<LineEdit>& edits,
                std::string* new_text) {
  const std::vector<std::string> lines = SplitLines(old_text);
  std::string text;
  size_t next = 0;  // the first line of old_text not yet passed
  for (const LineEdit& e : edits) {
    // Places count in the old text, so no shift is needed, but the edits must be in order and not
    // overlap. *new_text is written only once every edit has fitted.
    if (e.at < next || e.at > lines.size() ||
        e.removed.size() > lines.size() - e.at)
      return false;
    for (; next < e.at; ++next) text += lines[next];
    for (const std::string& line : e.removed)
      if (lines[next++] != line) return false;
    for (const std::string& line : e.added) text += line;
  }
  for (; next < lines.size(); ++next) text += lines[next];
  *new_text = std::move(text);
  return true;
}

Json EditsToJson(const std::vector<LineEdit>& edits) {
  Json array = Json::array();
  for (const LineEdit& e : edits) {
    Json item = Json::object();
    item["at"] = static_cast<int64_t>(e.at);
    item["section"] = e.section;
    Json removed = Json::array(), added = Json::array();
    for (const std::string& line : e.removed) removed.push_back(line);
    for (const std::string& line : e.added) added.push_back(line);
    item["removed"] = std::move(removed);
    item["added"] = std::move(added);
    // Left out rather than written as "", so that reading back still tells a run at the file's
    // start or end.
    if (e.before) item["before"] = *e.before;
    if (e.after) item["after"] = *e.after;
    array.push_back(std::move(item));
  }
  return array;
}

std::vector<LineEdit> EditsFromJson(const Json& edits) {
  std::vector<LineEdit> result;
  if (!edits.is_array()) return result;
  for (const Json& item : edits) {
    LineEdit e;
    // A negative place becomes 0 before the cast, which would otherwise make it a huge one.
    e.at = static_cast<size_t>(std::max<int64_t>(0, Integer(item, "at")));
    for (const char* key : {"removed", "added"}) {
      const Json& lines = Member(item, key);
      if (!lines.is_array()) continue;
      // An element that is no string still takes its place as "". SplitLines never yields an empty
      // line, so such an edit matches nowhere.
      for (const Json& line : lines)
        (key[0] == 'r' ? e.removed : e.added)
            .push_back(line.is_string() ? line.get<std::string>() : "");
    }
    e.section = Text(item, "section");
    if (HasText(item, "before")) e.before = Text(item, "before");
    if (HasText(item, "after")) e.after = Text(item, "after");
    result.push_back(std::move(e));
  }
  return result;
}

}  // namespace install::record
