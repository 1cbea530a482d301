// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: the win.ini, CONFIG.SYS and AUTOEXEC.BAT edits through their
// executors, on files held in memory. The first byte picks the edit, the
// rest gives its arguments and the file's old text. A second identical
// WINUPDATE or CONFIG edit changes nothing, nor does a second WINDELETE
// unless the first took out a line that held one of its section names (a
// section begins at the first line that holds its name, so taking that line
// out makes a later one the section's start); AUTOEXEC.BAT gets exactly its
// PATH (and TEMP) lines before every end-of-text byte, or at its end, each
// time; no temporary file is left beside the file and nothing else is made.
#include <ctype.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <strings.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/memory_drive.h"
#include "host/clock/clock.h"
#include "host/console/console_fake.h"
#include "install/runtime/context.h"
#include "install/runtime/end.h"
#include "install/script/fields.h"
#include "install/sysconfig/autoexec.h"
#include "install/sysconfig/config_sys.h"
#include "install/sysconfig/ini_file.h"

namespace {

namespace is = install::sysconfig;
namespace sc = install::script;

struct Ended {};

[[noreturn]] void Broken(const char* what) {
  fprintf(stderr, "sysconfig_fuzz: %s\n", what);
  abort();
}

// Shows the file before and after the edit that broke a rule, then stops.
[[noreturn]] void Differs(const char* what, const std::string& before,
                          const std::string& after) {
  for (const std::string* text : {&before, &after}) {
    fprintf(stderr, "--- %s:\n", text == &before ? "before" : "after");
    for (unsigned char c : *text)
      fprintf(stderr, c == '\n' || (c >= 0x20 && c < 0x7F) ? "%c" : "\\x%02x",
              c);
    fprintf(stderr, "\n");
  }
  Broken(what);
}

// Takes the text up to the next NUL (or all that is left) from *rest, as
// one line of a control file gives it: without line ends or end-of-text, and
// at most 127 characters long.
std::string Field(std::string_view* rest) {
  size_t end = rest->find('\0');
  std::string field;
  for (char c : rest->substr(0, end))
    if (c != '\n' && c != '\r' && c != 26 && field.size() < 127) field += c;
  rest->remove_prefix(end == std::string_view::npos ? rest->size() : end + 1);
  return field;
}

// A fresh context on a fake console that answers every prompt with Enter.
struct Run {
  host::console::FakeConsole console;
  host::clock::FakeClock clock;
  install::Context context;
  explicit Run(fuzz::MemoryDrives& drives) {
    for (int i = 0; i < 16; ++i) console.Push({0x0D, 0x1C});
    context.console = &console;
    context.clock = &clock;
    context.drives = &drives.table();
  }
};

// The files on the drive after an edit: only the one it edits, so that no
// temporary file was left behind and nothing else was made.
void OnlyFile(fuzz::MemoryDrives& drives, const std::string& file) {
  std::vector<std::string> tree;
  fuzz::Tree(drives.medium(), "", &tree);
  for (const std::string& path : tree)
    if (path.back() != '/' && path != file)
      Broken("a file was left that the edit did not own");
}

std::string Text(fuzz::MemoryDrives& drives, const std::string& path) {
  std::string text;
  drives.medium().Get(path, &text);
  return text;
}

// True when win.ini reads the line as a section header: it holds "[" and no
// ";" before its first "[".
bool IsHeader(const std::string& line) {
  size_t open = line.find('[');
  return open != std::string::npos && line.find(';') > open;
}

// The lines of a text, each with its line end.
std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

// True when `after` lacks a line of `before` (a WINDELETE only takes lines
// out) that holds one of the entries' section names: the line where such a
// section begins may then be another one the next time.
bool TookOutASectionName(const std::string& before, const std::string& after,
                         const std::vector<sc::IniEntry>& entries) {
  std::vector<std::string> left = LinesOf(after);
  for (const std::string& line : LinesOf(before)) {
    auto kept = std::find(left.begin(), left.end(), line);
    if (kept != left.end()) {
      left.erase(kept);
      continue;
    }
    for (const sc::IniEntry& e : entries)
      if (is::FindText(line, e.key) != std::string::npos) return true;
  }
  return false;
}

void WinIni(std::string_view rest) {
  // Block lines "section,line" (NUL-separated, each taken as the control
  // file's reader takes it) up to an empty one, then win.ini's text. Only
  // sections that read back as headers and lines that do not are kept: any
  // other entry is added anew each time by the rules of the format.
  std::vector<sc::IniEntry> entries;
  for (int taken = 0; taken < 8; ++taken) {
    std::string line = Field(&rest);
    if (line.empty()) break;
    sc::IniEntry e;
    size_t comma = line.find(',');
    size_t end = comma == std::string::npos ? line.size() : comma;
    size_t start = sc::SkipBlanks(line);
    if (start < end)
      e.key = line.substr(start, sc::TrimEnd(line, start, end - 1) - start);
    if (comma != std::string::npos) {
      e.value = std::string(sc::EntryValueView(line, comma + 1));
      e.has_value = !e.value.empty();
    }
    // win.ini is searched from a line's first non-blank character and skips
    // comments, so a line that starts with white space other than the spaces
    // and tabs the reader drops, or with ";", is never found again either.
    bool unfound =
        !e.value.empty() &&
        (isspace(static_cast<unsigned char>(e.value[0])) || e.value[0] == ';');
    if (IsHeader(e.key) && !IsHeader(e.value) && !unfound) entries.push_back(e);
  }
  // A section is found at the first line that holds its name anywhere, so a
  // line added by one entry that holds another entry's section name becomes
  // that section's header the next time; such entries are left out too.
  std::vector<sc::IniEntry> kept;
  for (const sc::IniEntry& e : entries) {
    bool names_a_section = false;
    for (const sc::IniEntry& other : entries)
      names_a_section |= is::FindText(e.value, other.key) != std::string::npos;
    if (!names_a_section) kept.push_back(e);
  }
  entries.swap(kept);
  if (entries.empty()) return;
  for (size_t i = 0; i + 1 < entries.size(); ++i)
    entries[i].next = &entries[i + 1];
  fuzz::MemoryDrives drives;
  drives.medium().Put("WINDOWS/WIN.INI", std::string(rest));
  sc::Definition windir;
  windir.name = "WINDIR";
  windir.value = "C:\\WINDOWS";
  windir.named = true;
  sc::IniCommandArgs args;
  args.entries = &entries[0];
  args.definition = &windir;

  std::string texts[4];
  for (int pass = 0; pass < 4; ++pass) {
    Run run(drives);
    if (pass < 2)
      is::RunWinUpdate(run.context, &args);
    else
      is::RunWinDelete(run.context, &args);
    OnlyFile(drives, "WINDOWS/WIN.INI");
    texts[pass] = Text(drives, "WINDOWS/WIN.INI");
  }
  // An "[HPPCL" entry goes to the sections of the printer ports that
  // [devices] names when the command starts, and the command's own earlier
  // lines may change what [devices] holds; only without one must a second
  // WINUPDATE leave win.ini as the first left it.
  bool ports = false;
  for (const sc::IniEntry& e : entries)
    ports |= e.key.size() >= 6 && strncasecmp(e.key.c_str(), "[HPPCL", 6) == 0;
  if (!ports && texts[1] != texts[0])
    Differs("a second WINUPDATE changed win.ini", texts[0], texts[1]);
  if (texts[3] != texts[2] && !TookOutASectionName(texts[1], texts[2], entries))
    Differs("a second WINDELETE changed win.ini", texts[2], texts[3]);
}

void ConfigSys(std::string_view rest) {
  fuzz::MemoryDrives drives;
  drives.medium().Put("CONFIG.SYS", std::string(rest));
  sc::ConfigArgument args;
  std::string texts[2];
  for (std::string& text : texts) {
    Run run(drives);
    is::RunConfig(run.context, &args);
    OnlyFile(drives, "CONFIG.SYS");
    text = Text(drives, "CONFIG.SYS");
  }
  if (texts[1] != texts[0])
    Differs("a second CONFIG changed CONFIG.SYS", texts[0], texts[1]);
}

// The text with the lines inserted before every byte 26, or at its end.
std::string WithLines(const std::string& text, const std::string& lines) {
  std::string out;
  for (char c : text) {
    if (c == 26) out += lines;
    out += c;
  }
  if (text.find('\x1a') == std::string::npos) out += lines;
  return out;
}

void AutoexecBat(std::string_view rest) {
  sc::Definition first, second;
  first.value = Field(&rest);
  second.value = Field(&rest);
  first.named = second.named = true;
  first.assigned = second.assigned = 1;
  std::string path_env = Field(&rest);
  fuzz::MemoryDrives drives;
  drives.medium().Put("AUTOEXEC.BAT", std::string(rest));
  sc::AutoexecArgs args;
  args.first = &first;
  args.second = &second;

  std::string search = path_env, additions;
  bool adds = is::UpdatePath(&search, first.value, second.value, &additions);
  std::string lines =
      "\r\n" + search + "\r\n\r\nSET TEMP=" + first.value + "\r\n";
  std::string expected(rest);
  for (int pass = 0; pass < 2; ++pass) {
    Run run(drives);
    run.context.environment["PATH"] = path_env;
    is::RunAutoexec(run.context, &args);
    OnlyFile(drives, "AUTOEXEC.BAT");
    if (adds) expected = WithLines(expected, lines);
    if (Text(drives, "AUTOEXEC.BAT") != expected)
      Differs("AUTOEXEC.BAT is not its old text with the new lines", expected,
              Text(drives, "AUTOEXEC.BAT"));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  install::SetEndHook([](int) { throw Ended{}; });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  try {
    switch (data[0] % 3) {
      case 0:
        WinIni(rest);
        break;
      case 1:
        ConfigSys(rest);
        break;
      case 2:
        AutoexecBat(rest);
        break;
    }
  } catch (const Ended&) {
    Broken("the installer ended on files in memory");
  }
  return 0;
}
