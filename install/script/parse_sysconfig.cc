// SPDX-License-Identifier: GPL-3.0-or-later
// Parsers of the configuration commands: WINUPDATE, WINDELETE, AUTOEXEC and
// CONFIG.
#include "install/script/arguments.h"
#include "install/script/fields.h"
#include "install/script/parsers.h"

namespace install::script {

// Reads the configuration commands, with ReadIniEntries turning the block of WINUPDATE and
// WINDELETE into a list in file order. It relies on ParseWinIni having opened the block with
// FindBlockStart, and it reads through the closing line. Lines are split at the first comma alone,
// and a blank one still makes an entry. ParseAutoexec and ParseConfig read no block.
IniEntry* ReadIniEntries(const ParseContext& context) {
  IniEntry* first = nullptr;
  IniEntry** tail = &first;
  std::string_view line;
  while (ReadBlockLine(*context.file, &line)) {
    IniEntry* entry = context.script->store.New<IniEntry>();
    size_t comma = line.find(',');
    size_t end = comma == std::string::npos ? line.size() : comma;
    size_t start = SkipBlanks(line);
    // For "  key ,v" start is 2 and TrimEnd gives 5, so the key is 3 long. With ",v" or a blank
    // line start equals end and the key stays empty, which also keeps end - 1 from wrapping.
    if (start < end)
      entry->key.assign(
          line.substr(start, TrimEnd(line, start, end - 1) - start));
    if (comma != std::string::npos) {
      entry->value.assign(EntryValueView(line, comma + 1));
      // An empty value counts as none, as does a missing comma.
      entry->has_value = !entry->value.empty();
    }
    *tail = entry;
    tail = &entry->next;
  }
  return first;
}

void ParseWinIni(const ParseContext& context, std::string_view text,
                 Command* command) {
  auto* argument = context.script->store.New<IniCommandArgs>();
  command->argument = argument;
  std::string_view fields[4];
  SplitFields(text, fields, 4);
  argument->definition = context.names->FindDefinition(fields[0]);
  argument->progress = context.names->FindScreen(fields[1]);
  argument->error = context.names->FindScreen(fields[2]);
  // Just WINUPDATE names a disk set; its field must be looked up before FindBlockStart reads over
  // the line buffer.
  if (command->code == kWinUpdate) {
    argument->disk = FindNamed(context.package->disks, fields[3]);
    if (!argument->disk)
      context.file->Unresolved(NameKind::kDiskSet, fields[3]);
  }
  std::string_view line;
  if (FindBlockStart(*context.file, &line) != 0) return;
  argument->entries = ReadIniEntries(context);
}

void ParseAutoexec(const ParseContext& context, std::string_view text,
                   Command* command) {
  auto* argument = context.script->store.New<AutoexecArgs>();
  std::string_view fields[4];
  // Missing fields are empty names, which give null screens without a report.
  SplitFields(text, fields, 4);
  argument->prompt = context.names->FindScreen(fields[0]);
  argument->done = context.names->FindScreen(fields[1]);
  argument->first = context.names->FindDefinition(fields[2]);
  argument->second = context.names->FindDefinition(fields[3]);
  command->argument = argument;
}

void ParseConfig(const ParseContext& context, std::string_view text,
                 Command* command) {
  auto* argument = context.script->store.New<ConfigArgument>();
  std::string_view name;
  NextField(text, 0, &name);
  argument->prompt = context.names->FindScreen(name);
  command->argument = argument;
}

}  // namespace install::script
