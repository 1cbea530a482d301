// SPDX-License-Identifier: GPL-3.0-or-later
// win.ini editing: the section scan, adding and removing lines, the HPPCL
// port rule and the three executors.
#include "install/sysconfig/ini_file.h"

#include <cctype>
#include <memory>

#include "host/text/ascii.h"
#include "install/sysconfig/temp_file.h"
#include "install/ui/console_ops.h"
#include "install/ui/prompts.h"
#include "install/ui/screens.h"

namespace install::sysconfig {
namespace {

using host::drives::File;
using host::drives::FileSystem;
using host::textfile::TextReader;

// Edits win.ini one line at a time for three script commands. Each command first has BeginEdits
// find the directory and check that win.ini opens, then turns its entries into single adds or
// deletes. Every such edit goes through RewriteIni, which reads the whole file again and replaces
// it, so a later edit sees the result of the earlier ones. Entries whose section starts with
// "[HPPCL" are spread over the printer ports listed under [devices].
constexpr char kTempTemplate[] = "VRXXXXXX";
constexpr int kPauseSeconds = 3;

// The cast is needed because isspace is undefined for negative char values. CR and LF count as
// blank too, so a line holding just its line end is blank.
bool IsBlank(char c) {
  return std::isspace(static_cast<unsigned char>(c)) != 0;
}

size_t FirstNonBlank(const std::string& line) {
  for (size_t i = 0; i < line.size(); ++i)
    if (!IsBlank(line[i])) return i;
  return std::string::npos;
}

std::string Trim(std::string_view text) {
  size_t begin = 0, end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return std::string(text.substr(begin, end - begin));
}

/// A line of a section: blank, a comment, or one that may hold the text.
struct SectionLine {
  bool blank = false;
  bool holds_text = false;
};

// A comment line is neither blank nor a holder of the text: a delete keeps it, and an add does not
// take a commented copy for the real line. The text may stand anywhere in the line, in any case.
SectionLine Classify(const std::string& line, const std::string& text) {
  SectionLine kind;
  size_t first = FirstNonBlank(line);
  if (first == std::string::npos) {
    kind.blank = true;
  } else if (line[first] != ';') {
    kind.holds_text = FindText(std::string_view(line).substr(first), text) !=
                      std::string::npos;
  }
  return kind;
}

bool EndsLine(const std::string& piece) {
  return !piece.empty() && piece.back() == '\n';
}

std::unique_ptr<TextReader> OpenWinIni(FileSystem& fs,
                                       const std::string& directory) {
  std::unique_ptr<File> file;
  if (fs.OpenRead(WinIniPath(directory), &file)) return nullptr;
  return std::make_unique<TextReader>(std::move(file));
}

/// One add or delete: reads win.ini, writes the edited text to a temporary
/// file in the same directory and moves it over win.ini.
bool RewriteIni(FileSystem& fs, const std::string& directory,
                const std::string& section, const std::string& text, bool add) {
  // Opened before the temporary file is made, so a missing win.ini leaves nothing to clean up.
  std::unique_ptr<TextReader> in = OpenWinIni(fs, directory);
  if (!in) return false;
  TempRewrite rewrite(fs);
  if (rewrite.Create(JoinDirectory(directory, ""), kTempTemplate)) return false;
  host::textfile::TextWriter& out = rewrite.out();

  std::string line;
  bool found = false;
  bool line_closed = true;  // the last piece written ended its line
  // Copies everything up to and including the first line that contains the section name.
  while (ReadIniLine(*in, &line)) {
    out.Write(line);
    line_closed = EndsLine(line);
    if (FindText(line, section) != std::string::npos) {
      found = true;
      break;
    }
  }

  if (found) {
    // Blank lines are counted and held back when adding, so the new text lands right after the
    // last filled line. Adding "y=2" to "[a]", "x=1", blank, "[b]" gives "[a]", "x=1", "y=2",
    // blank, "[b]".
    int held_empty = 0;
    bool present = false;
    bool at_header = false;
    for (;;) {
      int kind = ReadSectionLine(*in, &line);
      if (kind < 0) break;
      if (kind == 0) {
        // The next header is already in `line` and cannot be read again; it is kept there until
        // the added text is out.
        at_header = true;
        break;
      }
      SectionLine section_line = Classify(line, text);
      if (!add) {
        // Drops every line of the section that holds the text, not just the first.
        if (!section_line.holds_text) out.Write(line);
        continue;
      }
      if (section_line.blank) {
        ++held_empty;
        continue;
      }
      // A filled line follows, so the held blank lines were inside the section and go out before
      // it.
      for (; held_empty > 0; --held_empty) out.Write("\n");
      out.Write(line);
      line_closed = EndsLine(line);
      if (section_line.holds_text) present = true;
    }
    if (add) {
      if (!present) {
        // A last line without its own line end must not run into the text.
        if (!line_closed) out.Write("\n");
        out.Write(text);
        out.Write("\n");
      }
      // Written even when the text was already present; otherwise the section would lose its
      // trailing blank lines.
      for (; held_empty > 0; --held_empty) out.Write("\n");
    }
    if (at_header) {
      out.Write(line);
      while (ReadIniLine(*in, &line)) out.Write(line);
    }
  } else if (add) {
    // The leading LF also closes a last line that had no line end of its own.
    out.Write("\n" + section + "\n" + text + "\n\n");
  }

  // A failed read looks like the end of the file to the loops above, so without this check a
  // shortened win.ini could replace the full one. It is taken before the reader goes, and the
  // reader goes before the commit so that win.ini is no longer open when it is replaced.
  bool read_failed = in->failed();
  in.reset();
  if (read_failed || !rewrite.Finish()) return false;
  return rewrite.Commit(WinIniPath(directory)) == ReplaceResult::kDone;
}

bool StartsWithHppcl(const std::string& section) {
  static const char kPrefix[] = "[HPPCL";
  // sizeof counts the terminating NUL, so the prefix is six characters long.
  if (section.size() < sizeof kPrefix - 1) return false;
  for (size_t i = 0; i + 1 < sizeof kPrefix; ++i)
    if (host::text::AsciiUpper(section[i]) != kPrefix[i]) return false;
  return true;
}

bool Selected(const script::SelectItem* item) {
  return script::Selected(item->flags);
}

// Guards the deletes: FindText finds an empty text in every line, so an empty value would clear
// all but the blank and comment lines of a section.
bool EntryUsable(const script::IniEntry* entry) {
  return !entry->key.empty() && entry->has_value && !entry->value.empty();
}

/// Starts a set of edits: the value of the definition that names win.ini's
/// directory, with the progress screen drawn. False when there is no
/// definition or win.ini cannot be opened, after showing the error screen.
bool BeginEdits(Context& context, FileSystem& fs,
                const script::Definition* definition,
                const script::Screen* error_screen,
                const script::Screen* progress_screen, std::string* directory) {
  if (definition) {
    *directory = definition->value;
    // Only a probe; the reader is destroyed with the condition, which closes the file before the
    // first edit.
    if (OpenWinIni(fs, *directory)) {
      ui::ClearScreen(context);
      ui::DrawScreen(context, progress_screen);
      return true;
    }
  }
  ui::ClearScreen(context);
  ui::DrawScreen(context, error_screen);
  ui::WaitContinue(context);
  return false;
}

bool AnySelectedOnDisks(const script::DiskSet* set) {
  if (!set) return false;
  for (const script::SourceDisk* disk = set->disks; disk; disk = disk->next)
    for (const script::SelectItem* item = disk->items; item;
         item = item->next_on_disk)
      if (Selected(item)) return true;
  return false;
}

// A missing value is passed as empty text, which ApplyIniEntry skips.
void ApplyEntry(FileSystem& fs, const std::string& ports,
                const std::string& directory, const script::IniEntry* entry) {
  ApplyIniEntry(fs, ports, directory, entry->key,
                entry->has_value ? entry->value : std::string());
}

}  // namespace

std::string WinIniPath(const std::string& directory) {
  return JoinDirectory(directory, "win.ini");
}

// Returns the offset of the first match with ASCII case ignored, npos if there is none, and 0 for
// an empty text.
size_t FindText(std::string_view line, std::string_view text) {
  if (text.size() > line.size()) return std::string_view::npos;
  for (size_t start = 0; start + text.size() <= line.size(); ++start) {
    size_t i = 0;
    while (i < text.size() && host::text::AsciiUpper(line[start + i]) ==
                                  host::text::AsciiUpper(text[i]))
      ++i;
    if (i == text.size()) return start;
  }
  return std::string_view::npos;
}

// Joins pieces of limited length until one ends in LF, so long lines come back whole. The last
// line may come back without LF.
bool ReadIniLine(TextReader& reader, std::string* line) {
  if (!reader.ReadLine(line, kIniLineCapacity)) return false;
  std::string piece;
  while (!EndsLine(*line) && reader.ReadLine(&piece, kIniLineCapacity))
    *line += piece;
  return true;
}

// Returns -1 at the end, 0 for a header and 1 for other lines. A bracket behind a semicolon does
// not count: "; [old]" gives 1, "[new] ; x" gives 0.
int ReadSectionLine(TextReader& reader, std::string* line) {
  if (!ReadIniLine(reader, line)) return -1;
  size_t bracket = line->find('[');
  if (bracket == std::string::npos) return 1;
  size_t semicolon = line->find(';');
  return (semicolon == std::string::npos || semicolon > bracket) ? 0 : 1;
}

bool IniAddLine(FileSystem& fs, const std::string& directory,
                const std::string& section, const std::string& text) {
  return RewriteIni(fs, directory, section, text, /*add=*/true);
}

bool IniDeleteLine(FileSystem& fs, const std::string& directory,
                   const std::string& section, const std::string& text) {
  return RewriteIni(fs, directory, section, text, /*add=*/false);
}

// Returns the rest of the last matching [devices] line. In "x=HPPCL,LPT1:,LPT2:" the name is at 2,
// so the list starts at 2 + 5 + 1 = 8: "LPT1:,LPT2:".
std::string FindPrinterPorts(FileSystem& fs, const std::string& directory) {
  std::string ports;
  std::unique_ptr<TextReader> in = OpenWinIni(fs, directory);
  if (!in) return ports;
  std::string line;
  bool found = false;
  while (ReadIniLine(*in, &line))
    if (FindText(line, "[devices]") != std::string::npos) {
      found = true;
      break;
    }
  if (!found) return ports;
  while (ReadSectionLine(*in, &line) == 1) {
    size_t first = FirstNonBlank(line);
    if (first == std::string::npos || line[first] == ';') continue;
    size_t at = FindText(std::string_view(line).substr(first), "HPPCL");
    if (at == std::string::npos) continue;
    // Skip the character after the driver name, normally its comma.
    size_t rest = first + at + 5 + 1;
    // The offset can lie past the end when the line stops at the driver name, and substr would
    // then throw.
    ports = rest < line.size() ? line.substr(rest) : std::string();
    if (!ports.empty() && ports.back() == '\n') ports.pop_back();
  }
  return ports;
}

// An HPPCL section comes without its closing bracket: "[HPPCL" with ports "LPT1:, COM1:" adds the
// text to "[HPPCL,LPT1]" and "[HPPCL,COM1]". With no ports nothing is added.
void ApplyIniEntry(FileSystem& fs, const std::string& ports,
                   const std::string& directory, const std::string& section,
                   const std::string& text) {
  if (section.empty() || text.empty()) return;
  if (!StartsWithHppcl(section)) {
    IniAddLine(fs, directory, section, text);
    return;
  }
  size_t start = 0;
  // Start may equal the size, for an empty list or after a trailing comma; the empty port found
  // there is skipped.
  while (start <= ports.size()) {
    size_t comma = ports.find(',', start);
    if (comma == std::string::npos) comma = ports.size();
    std::string port =
        Trim(std::string_view(ports).substr(start, comma - start));
    port = port.substr(0, port.find(':'));
    if (!port.empty())
      IniAddLine(fs, directory, section + "," + port + "]", text);
    start = comma + 1;
  }
}

void RunWinUpdate(Context& context, const script::IniCommandArgs* argument) {
  if (!argument) return;
  FileSystem& fs = *context.drives;
  // Leaves before any screen is drawn when there is nothing to add.
  if (!argument->entries && !AnySelectedOnDisks(argument->disk)) return;
  std::string directory;
  if (!BeginEdits(context, fs, argument->definition, argument->error,
                  argument->progress, &directory))
    return;
  // Read once, before the edits, and used for all entries of this run.
  std::string ports = FindPrinterPorts(fs, directory);
  if (argument->disk) {
    for (const script::SourceDisk* disk = argument->disk->disks; disk;
         disk = disk->next)
      for (const script::SelectItem* item = disk->items; item;
           item = item->next_on_disk)
        if (Selected(item))
          for (const script::IniEntry* e = item->entries; e; e = e->next)
            ApplyEntry(fs, ports, directory, e);
  }
  for (const script::IniEntry* e = argument->entries; e; e = e->next)
    ApplyEntry(fs, ports, directory, e);
  ui::SleepSeconds(context, kPauseSeconds);
}

void RunWinDelete(Context& context, const script::IniCommandArgs* argument) {
  if (!argument) return;
  FileSystem& fs = *context.drives;
  std::string directory;
  if (!BeginEdits(context, fs, argument->definition, argument->error,
                  argument->progress, &directory))
    return;
  // Keys are used as written here; an HPPCL key is not spread over the ports as it is when adding.
  for (const script::IniEntry* e = argument->entries; e; e = e->next)
    if (EntryUsable(e)) IniDeleteLine(fs, directory, e->key, e->value);
  ui::SleepSeconds(context, kPauseSeconds);
}

void RunIniMenuUpdate(Context& context,
                      const script::IniMenuArgument* argument) {
  if (!argument) return;
  FileSystem& fs = *context.drives;
  std::string directory;
  if (!BeginEdits(context, fs, argument->target, argument->second,
                  argument->first, &directory))
    return;
  bool any_selected = false;
  for (const script::SelectItem* item = argument->items; item;
       item = item->next)
    if (Selected(item)) any_selected = true;
  // Without this return, a menu with nothing selected would have the lines of all its items
  // deleted.
  if (!any_selected) return;
  // Deletes come first, so a line shared by an unselected and a selected item is put back by the
  // adds below.
  for (const script::SelectItem* item = argument->items; item;
       item = item->next)
    if (!Selected(item))
      for (const script::IniEntry* e = item->entries; e; e = e->next)
        if (EntryUsable(e)) IniDeleteLine(fs, directory, e->key, e->value);
  // The port list passed here is empty, so entries for HPPCL sections add nothing from this menu.
  for (const script::SelectItem* item = argument->items; item;
       item = item->next)
    if (Selected(item))
      for (const script::IniEntry* e = item->entries; e; e = e->next)
        ApplyEntry(fs, std::string(), directory, e);
  ui::SleepSeconds(context, kPauseSeconds);
}

}  // namespace install::sysconfig
