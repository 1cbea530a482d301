// Parsers of the selection commands: SELECT, SELECT1, INIMENU and SELPKG.
#include "install/script/arguments.h"
#include "install/script/fields.h"
#include "install/script/parsers.h"

namespace install::script {

IniEntry* MenuEntry(const ParseContext& context, const std::string& line,
                    size_t position) {
  IniEntry* entry = context.script->store.New<IniEntry>();
  position = NextField(line, position, &entry->key);
  // The line text is the rest after the comma that ends the key.
  if (position != std::string::npos && position > 0 && line[position - 1] == ',') {
    entry->value = EntryValue(line, position);
    entry->has_value = !entry->value.empty();
  }
  return entry;
}

void ParseSelect(const ParseContext& context, const std::string& text, Command* command) {
  auto* argument = context.script->store.New<SelectArgument>();
  command->argument = argument;
  std::string name;
  NextField(text, 0, &name);
  DiskSet* set = FindDiskSet(context.package->disks, name);
  std::string line;
  if (FindBlockStart(*context.file, &line) != 0) return;
  SelectItem** tail = &argument->items;
  std::string disk_name;
  while (ReadBlockLine(*context.file, &line)) {
    SelectItem item;
    size_t position = NextField(line, 0, &item.files);
    if (position == std::string::npos) continue;  // A blank line is no item.
    item.has_files = true;
    position = NextField(line, position, &item.text);
    position = NextField(line, position, &disk_name);
    SelectItem* stored = context.script->store.New<SelectItem>();
    *stored = std::move(item);
    stored->entries = MenuEntry(context, line, position);
    // Only a line that names a disk is attached to one.
    SourceDisk* disk = (set && position != std::string::npos)
                           ? FindSourceDisk(set->disks, disk_name)
                           : nullptr;
    if (disk) {
      stored->next_on_disk = disk->items;
      disk->items = stored;
    }
    *tail = stored;
    tail = &stored->next;
  }
}

void ParseIniMenu(const ParseContext& context, const std::string& text, Command* command) {
  auto* argument = context.script->store.New<IniMenuArgument>();
  command->argument = argument;
  std::string fields[3];
  SplitFields(text, fields, 3);
  argument->target = context.names->FindDefinition(fields[0]);
  argument->first = context.names->FindScreen(fields[1]);
  argument->second = context.names->FindScreen(fields[2]);
  std::string line;
  if (FindBlockStart(*context.file, &line) != 0) return;
  SelectItem** tail = &argument->items;
  SelectItem* latest = nullptr;
  IniEntry** entry_tail = nullptr;
  std::string display;
  while (ReadBlockLine(*context.file, &line)) {
    size_t position = NextField(line, 0, &display);
    if (position == std::string::npos) continue;  // An empty line adds nothing.
    if (display == "-") {
      if (!latest) continue;  // No item yet to add the entry to.
      *entry_tail = MenuEntry(context, line, position);
      entry_tail = &(*entry_tail)->next;
      continue;
    }
    latest = context.script->store.New<SelectItem>();
    latest->text = display;
    latest->entries = MenuEntry(context, line, position);
    entry_tail = &latest->entries->next;
    *tail = latest;
    tail = &latest->next;
  }
}

void ParseSelPkg(const ParseContext& context, const std::string& text, Command* command) {
  auto* argument = context.script->store.New<SelPkgArgument>();
  std::string name;
  NextField(text, 0, &name);
  argument->package = context.names->FindPackage(name);
  command->argument = argument;
}

}  // namespace install::script
