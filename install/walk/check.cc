// SPDX-License-Identifier: GPL-3.0-or-later
// The checks of a control file and of its disks.
#include "install/walk/check.h"

#include <algorithm>
#include <set>
#include <unordered_map>

#include "install/files/copy.h"
#include "install/script/arguments.h"
#include "install/walk/trial.h"

namespace install::walk {
namespace {

using script::NameKind;
using script::ReadNotice;

std::string Quoted(std::string_view text) {
  return "'" + std::string(text) + "'";
}

const char* KindWord(NameKind kind) {
  switch (kind) {
    case NameKind::kDefinition:
      return "definition";
    case NameKind::kScreen:
      return "screen";
    case NameKind::kPackage:
      return "package";
    case NameKind::kDiskSet:
      return "DISKS set";
    case NameKind::kDisk:
      return "disk";
  }
  return "name";
}

/// The names as the lookups compare them: A-Z folded to a-z.
std::string Folded(const std::string& name) {
  // Works on a copy, byte by byte and for ASCII letters only, so "Drive" and "DRIVE" give the same
  // key while bytes above 127 stay as they are.
  std::string folded = name;
  for (char& c : folded)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return folded;
}

/// Each named record that first-match lookup never finds, because an
/// earlier one of its list has the same name.
template <typename T>
void CheckDuplicates(const T* first, const char* what, const ReadLog& log,
                     std::vector<Finding>* findings) {
  std::unordered_map<std::string, const T*> firsts;
  for (const T* node = first; node; node = node->next) {
    if (!node->named || node->name.empty()) continue;
    // emplace leaves an existing entry alone, so the map keeps the earliest record, the one a
    // first-match lookup returns: with three records named P, the second and the third both point
    // back to the first.
    auto [it, inserted] = firsts.emplace(Folded(node->name), node);
    if (inserted) continue;
    int at = log.LineOf(it->second);
    findings->push_back({log.LineOf(node), false,
                         std::string(what) + " " + Quoted(node->name) +
                             " is never found: " +
                             (at ? "the one of line " + std::to_string(at)
                                 : "the built-in one") +
                             " has the same name"});
  }
}

// Turns one notice into the text of its finding and sets *error in every case: true up front, and
// false again only for the notices that are warnings.
std::string NoticeText(const ReadLog::NoticeAt& n, const script::Script& script,
                       const ReadLog& log, bool* error) {
  *error = true;
  switch (n.notice) {
    case ReadNotice::kLongLine:
      return "line longer than 127 characters: the rest is read as a line of "
             "its own";
    case ReadNotice::kStrayLine:
      *error = false;
      return "text outside any section is ignored: " + Quoted(n.text);
    case ReadNotice::kShortHeader:
      return "PACKAGE needs name, title, priority and destination: the "
             "section is ignored and its lines are read as outside any "
             "section";
    case ReadNotice::kNoBlock:
      return "no block: a line with \"{\" must come before any \"}\"";
    case ReadNotice::kSkippedLine:
      return "line skipped while looking for the \"{\" of a block: " +
             Quoted(n.text);
    case ReadNotice::kTextBesideBrace:
      return "text on a line holding a brace is dropped: " + Quoted(n.text);
    case ReadNotice::kOpenBlock:
      return "the file ends inside a block (a \"}\" is missing)";
    case ReadNotice::kUnknownCommand:
      // This lookup runs on the finished script. The reader took the line as unknown when it came
      // to it, so a screen of that name found now must be defined further down, and the message
      // speaks of the order rather than of a wrong name.
      if (const script::Screen* s =
              script::FindScreen(script, std::string(n.text))) {
        int at = log.LineOf(s);
        return "screen " + Quoted(n.text) + " is used before it is defined" +
               (at ? " (line " + std::to_string(at) + ")" : "") +
               ": the line does nothing";
      }
      return "unknown command " + Quoted(n.text) + ": the line does nothing";
    case ReadNotice::kShortDiskLine:
      return "a disk line needs a name, a label and a prompt screen: the line "
             "is no disk";
    case ReadNotice::kStraySubBlock:
      return "this sub-block follows no disk line: its EXCEPT lines count for "
             "no disk";
    case ReadNotice::kIgnoredSubLine:
      *error = false;
      return "only EXCEPT, DIRMAKE and \"#\" lines count in a disk's "
             "sub-block: " +
             Quoted(n.text);
  }
  return "line ignored";
}

// Tells two mistakes apart: a name that the finished script does define, but too late for the
// reference, and a name that it does not define at all.
std::string UnresolvedText(const ReadLog::UnresolvedAt& u,
                           const script::Script& script, const ReadLog& log) {
  std::string what = std::string(KindWord(u.kind)) + " " + Quoted(u.name);
  const void* later = nullptr;
  if (u.kind == NameKind::kScreen)
    later = script::FindScreen(script, u.name);
  else if (u.kind == NameKind::kDefinition)
    later = script::FindDefinition(script, u.name);
  else if (u.kind == NameKind::kPackage)
    later = script::FindPackage(script, u.name);
  if (later) {
    int at = log.LineOf(later);
    return what + " is defined only after this line" +
           (at ? " (line " + std::to_string(at) + ")" : "") +
           ": the reference is none";
  }
  switch (u.kind) {
    case NameKind::kDiskSet:
      return "no " + what + " declared before this line in this package" +
             (u.name.back() == ' ' || u.name.back() == '\t'
                  ? " (trailing blanks are part of the name)"
                  : "");
    case NameKind::kDisk:
      return "no " + what + " in the DISKS set";
    default:
      return "no " + what + " is defined";
  }
}

/// Whether text is UTF-8 with at least one multi-byte sequence: what a
/// Linux editor writes for characters that code page 437 spells in one
/// byte. Code page 437 text beyond ASCII is rarely valid UTF-8 as a whole.
bool IsUtf8Text(const std::string& text) {
  // Pure ASCII must give false, since it reads the same in both encodings; only a complete
  // sequence sets this.
  bool multi = false;
  for (size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    // The lead byte tells how many continuation bytes follow: one for 0xC2 to 0xDF, two for 0xE0
    // to 0xEF, three for 0xF0 to 0xF4. The bytes 0x80 to 0xC1 and those from 0xF5 up cannot begin
    // a sequence and end the test.
    int more = c >= 0xC2 && c <= 0xDF   ? 1
               : c >= 0xE0 && c <= 0xEF ? 2
               : c >= 0xF0 && c <= 0xF4 ? 3
                                        : -1;
    if (more < 0 || i + more >= text.size() + 1) return false;
    // Each continuation byte must have the form 10xxxxxx. The bytes E2 94 80 pass and move i on by
    // 3, while C4 C4, two line-drawing characters of code page 437, fail at the second byte.
    for (int k = 1; k <= more; ++k)
      if (i + k >= text.size() ||
          (static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
        return false;
    multi = true;
    i += more + 1;
  }
  return multi;
}

/// The width a screen line takes once its references show their values as
/// the file defines them ($(CUR) takes none).
size_t ShownWidth(const script::Script& script, const std::string& text) {
  // Counts bytes, which equals columns because code page 437 has one byte for each character. With
  // NAME defined as "Sample Office", "$(NAME)!" gives 13 + 1 = 14.
  size_t width = 0;
  for (size_t i = 0; i < text.size();) {
    // A "$(" without a closing ")" is no reference, so its characters are counted one by one like
    // other text.
    size_t close =
        text.compare(i, 2, "$(") == 0 ? text.find(')', i) : std::string::npos;
    if (close == std::string::npos) {
      ++width;
      ++i;
      continue;
    }
    std::string name = text.substr(i + 2, close - i - 2);
    if (!script::NamesEqual(name, "CUR")) {
      const script::Definition* d = script::FindDefinition(script, name);
      // An undefined name adds nothing. The value is counted as it stands, so a reference inside
      // it is not followed.
      width += d ? d->value.size() : 0;
    }
    i = close + 1;
  }
  return width;
}

/// Screens whose text is no code page 437 or runs past column 79.
void CheckScreens(const script::Script& script, const ReadLog& log,
                  std::vector<Finding>* findings) {
  for (const script::Screen* screen = script.screens; screen;
       screen = screen->next) {
    // Findings stand at the line of the screen's own record, so the message carries the line
    // within the screen, counted from 1.
    int number = 1;
    bool told_utf8 = false;
    for (const script::ScreenLine* line = screen->lines; line;
         line = line->next, ++number) {
      std::string where = "screen " + Quoted(screen->name) + ", line " +
                          std::to_string(number) + ": ";
      if (!told_utf8 && IsUtf8Text(line->text)) {
        told_utf8 = true;
        findings->push_back(
            {log.LineOf(screen), false,
             where +
                 "UTF-8 text shows as other characters: screens are code "
                 "page 437 (convert the file with iconv -f UTF-8 -t CP437)"});
      }
      // The column just past the last character; a negative start column counts as 0. Columns run
      // from 0 to 79, so 80 characters from column 0 give 80 and fit, while 13 from column 70 give
      // 83 and are reported as running to column 82.
      size_t end = static_cast<size_t>(std::max<int>(screen->column, 0)) +
                   ShownWidth(script, line->text);
      if (end > 80)
        findings->push_back({log.LineOf(screen), false,
                             where + "runs to column " +
                                 std::to_string(end - 1) +
                                 ", past column 79: the rest is cut off"});
    }
  }
}

/// win.ini lines that hold a reference: nothing expands them.
void CheckIniEntries(const script::Command* command, const ReadLog& log,
                     std::vector<Finding>* findings) {
  const script::IniEntry* entries = nullptr;
  if (auto* a = dynamic_cast<const script::IniCommandArgs*>(command->argument))
    entries = a->entries;
  for (const script::IniEntry* e = entries; e; e = e->next)
    if (e->key.find("$(") != std::string::npos ||
        e->value.find("$(") != std::string::npos)
      findings->push_back(
          {log.LineOf(command), false,
           "win.ini line " + Quoted(e->key + " " + e->value) +
               ": $(NAME) is not expanded here; the line is written as it "
               "stands"});
}

void CheckPackage(const script::Package* package, const ReadLog& log,
                  std::vector<Finding>* findings) {
  int header = log.LineOf(package);
  bool is_section = !package->title.empty() || !package->name.empty();
  if (is_section && package->number > 9)
    findings->push_back({header, false,
                         "priority " + std::to_string(package->number) +
                             " runs as 9, in the first pass"});
  if (package->number < 0)
    findings->push_back(
        {header, false,
         "priority " + std::to_string(package->number) +
             ": the main menu never runs a package with a negative priority"});
  bool after_exit = false;
  for (const script::Command* c = package->commands; c; c = c->next) {
    // Commands behind an EXIT are looked at only for this warning. Lines that are no known command
    // do nothing wherever they stand, so they are left out.
    if (after_exit) {
      if (c->code != script::kUnknown)
        findings->push_back({log.LineOf(c), false,
                             "this command comes after EXIT and never runs"});
      continue;
    }
    if ((c->code == script::kCopy || c->code == script::kAssemble) &&
        !package->destination)
      findings->push_back(
          {log.LineOf(c), true,
           std::string(c->code == script::kCopy ? "COPY" : "ASSEMBLE") +
               " does nothing: the package has no destination definition"});
    // A null first disk has two causes: the COPY named a set that could not be resolved, or the
    // set exists but holds no disks.
    if (c->code == script::kCopy)
      if (auto* a = dynamic_cast<const script::CopyArgument*>(c->argument);
          a && !a->first) {
        bool named_nothing = false;
        // An unresolved name on the same line already gets its own finding from CheckControlFile,
        // so the COPY is not reported a second time for it.
        for (const auto& u : log.unresolved())
          named_nothing |= u.line == log.LineOf(c);
        if (!named_nothing)
          findings->push_back(
              {log.LineOf(c), true,
               "COPY of a DISKS set without disks does nothing"});
      }
    if (c->code == script::kWinUpdate || c->code == script::kWinDelete)
      CheckIniEntries(c, log, findings);
    if (c->code == script::kExit) after_exit = true;
  }
  // Disk names are compared within one set at a time: two sets may both hold a "DISK 1" without a
  // warning.
  for (const script::DiskSet* set = package->disks; set; set = set->next) {
    CheckDuplicates(set->disks, "disk", log, findings);
  }
  CheckDuplicates(package->disks, "DISKS set", log, findings);
}

/// The EXCEPT lines and SELECT items of every disk the trial copied from,
/// against the names COPY listed on it.
void CheckNames(
    const std::map<const script::SourceDisk*, std::vector<std::string>>& listed,
    const ReadLog& log, std::vector<Finding>* findings) {
  // Only the disks that the trial listed have an entry, so the lines of a disk that was never
  // copied from are not judged.
  for (const auto& [disk, names] : listed) {
    for (const script::ExceptEntry* e = disk->exceptions; e; e = e->next) {
      bool matched =
          std::any_of(names.begin(), names.end(), [&](const std::string& n) {
            return files::MatchPattern(e->pattern, n);
          });
      if (!matched)
        findings->push_back({log.LineOf(e), false,
                             "EXCEPT " + Quoted(e->pattern) +
                                 " matches nothing on disk " +
                                 Quoted(disk->name)});
    }
    for (const script::SelectItem* item = disk->items; item;
         item = item->next_on_disk) {
      if (!item->has_files || item->files.empty() || item->files[0] == '*')
        continue;
      // Splits the list at each "+": "A.TXT+B.TXT" gives A.TXT with plus at 5, then start becomes
      // 6 and B.TXT runs to the end, where plus is npos and the loop stops.
      for (size_t start = 0;;) {
        size_t plus = item->files.find('+', start);
        std::string name = item->files.substr(start, plus == std::string::npos
                                                         ? std::string::npos
                                                         : plus - start);
        bool found = std::any_of(
            names.begin(), names.end(),
            [&](const std::string& n) { return script::NamesEqual(n, name); });
        if (!found)
          findings->push_back({log.LineOf(item), true,
                               "SELECT item names " + Quoted(name) +
                                   ", which is not on disk " +
                                   Quoted(disk->name)});
        if (plus == std::string::npos) break;
        start = plus + 1;
      }
    }
  }
}

}  // namespace

// Records are known by address alone, so LineOf works only while the script they belong to stays
// where it was read. A record reported again takes the newer line.
void ReadLog::Made(const void* record, int line) { lines_[record] = line; }

void ReadLog::Notice(ReadNotice notice, int line, std::string_view text) {
  notices_.push_back({notice, line, std::string(text)});
}

void ReadLog::Unresolved(NameKind kind, int line, std::string_view name) {
  unresolved_.push_back({kind, line, std::string(name)});
}

int ReadLog::LineOf(const void* record) const {
  auto it = lines_.find(record);
  return it == lines_.end() ? 0 : it->second;
}

// Must run after the whole file has been read into script with log as the observer: the texts look
// names up in the finished script to tell late definitions from absent ones. The findings are
// gathered check by check and put in line order at the end.
std::vector<Finding> CheckControlFile(const script::Script& script,
                                      const ReadLog& log) {
  std::vector<Finding> findings;
  for (const auto& n : log.notices()) {
    bool error;
    std::string text = NoticeText(n, script, log, &error);
    findings.push_back({n.line, error, text});
  }
  for (const auto& u : log.unresolved())
    findings.push_back({u.line, true, UnresolvedText(u, script, log)});
  CheckDuplicates(script.definitions, "definition", log, &findings);
  CheckDuplicates(script.screens, "screen", log, &findings);
  CheckDuplicates(script.packages, "package", log, &findings);
  CheckDuplicates(script.keys, "key", log, &findings);
  CheckScreens(script, log, &findings);
  if (script.pre) CheckPackage(script.pre, log, &findings);
  for (const script::Package* p = script.packages; p; p = p->next)
    CheckPackage(p, log, &findings);
  if (script.post) CheckPackage(script.post, log, &findings);
  SortFindings(&findings);
  return findings;
}

// Runs the trial, then turns its problems into findings and compares the names it listed with the
// EXCEPT lines and SELECT items. The log must come from the reading of the script in context,
// because the trial returns pointers to that script's records.
std::vector<Finding> CheckDisks(Context& context,
                                host::drives::DriveTable& drives,
                                const ReadLog& log, int start_media) {
  std::vector<Finding> findings;
  TrialOptions options;
  options.start_media = start_media;
  TrialResult result;
  std::string err;
  if (!RunTrial(context, drives, options, &result, &err)) {
    findings.push_back({0, true, "the disks cannot be checked: " + err});
    return findings;
  }
  for (const TrialProblem& p : result.problems) {
    std::string where;
    if (!p.disk.empty())
      where = "disk " + Quoted(p.disk) +
              (p.label.empty() ? "" : " (label " + p.label + ")") + ": ";
    findings.push_back({log.LineOf(p.record), p.error, where + p.text});
  }
  CheckNames(result.names, log, &findings);
  SortFindings(&findings);
  return findings;
}

void SortFindings(std::vector<Finding>* findings) {
  std::stable_sort(
      findings->begin(), findings->end(),
      [](const Finding& a, const Finding& b) { return a.line < b.line; });
  // Line and message make a finding unique, the error flag does not; of two equal ones the earlier
  // stays. insert copies the message into the set before the finding is moved out.
  std::set<std::pair<int, std::string>> seen;
  std::vector<Finding> unique;
  for (Finding& f : *findings)
    if (seen.insert({f.line, f.message}).second) unique.push_back(std::move(f));
  *findings = std::move(unique);
}

}  // namespace install::walk
