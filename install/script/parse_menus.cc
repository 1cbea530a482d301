// SPDX-License-Identifier: GPL-3.0-or-later
// Parsers of the selection commands: SELECT, SELECT1, INIMENU and SELPKG.
#include "install/script/arguments.h"
#include "install/script/fields.h"
#include "install/script/parsers.h"

namespace install::script {

// Reads the menus that offer a choice and links their items in file order. ParseSelect and
// ParseIniMenu read a block line by line, and both call MenuEntry to make the key and value part
// of an item from the position where the earlier fields ended. MenuEntry returns a new entry even
// when the line has nothing left, so callers use its next link without a null test; without a
// comma after the key, the value is left unset. ParseSelPkg has no block and just looks up a
// package.
IniEntry* MenuEntry(const ParseContext& context, std::string_view line,
                    size_t position) {
  IniEntry* entry = context.script->store.New<IniEntry>();
  position = NextField(line, position, &entry->key);
  // The line text is the rest after the comma that ends the key.
  if (position != std::string::npos && position > 0 &&
      line[position - 1] == ',') {
    entry->value.assign(EntryValueView(line, position));
    entry->has_value = !entry->value.empty();
  }
  return entry;
}

void ParseSelect(const ParseContext& context, std::string_view text,
                 Command* command) {
  auto* argument = context.script->store.New<SelectArgument>();
  // Set before any early return, so the command has its argument even without a block.
  command->argument = argument;
  std::string_view name;
  NextField(text, 0, &name);
  argument->name.assign(name);
  DiskSet* set = FindNamed(context.package->disks, name);
  // An unknown set does not stop the reading: the items are kept, but their disk names are not
  // looked up.
  if (!set) context.file->Unresolved(NameKind::kDiskSet, name);
  std::string_view line;
  if (FindBlockStart(*context.file, &line) != 0) return;
  SelectItem** tail = &argument->items;
  std::string_view files, display, disk_name;
  while (ReadBlockLine(*context.file, &line)) {
    size_t position = NextField(line, 0, &files);
    if (position == std::string::npos) continue;  // A blank line is no item.
    position = NextField(line, position, &display);
    position = NextField(line, position, &disk_name);
    SelectItem* stored = context.script->store.New<SelectItem>();
    context.file->Made(stored);
    stored->files.assign(files);
    stored->has_files = true;
    stored->text.assign(display);
    stored->entries = MenuEntry(context, line, position);
    // Only a line that names a disk is attached to one.
    SourceDisk* disk = (set && position != std::string::npos)
                           ? FindNamed(set->disks, disk_name)
                           : nullptr;
    if (disk) {
      // The item goes to the front of the disk's list, so that list runs backwards: after items A
      // and B on one disk it is B, A, while argument->items is A, B.
      stored->next_on_disk = disk->items;
      disk->items = stored;
    } else if (set) {
      context.file->Unresolved(NameKind::kDisk, disk_name);
    }
    *tail = stored;
    tail = &stored->next;
  }
}

void ParseIniMenu(const ParseContext& context, std::string_view text,
                  Command* command) {
  auto* argument = context.script->store.New<IniMenuArgument>();
  command->argument = argument;
  std::string_view fields[3];
  SplitFields(text, fields, 3);
  argument->name.assign(fields[0]);
  argument->target = context.names->FindDefinition(fields[0]);
  argument->first = context.names->FindScreen(fields[1]);
  argument->second = context.names->FindScreen(fields[2]);
  std::string_view line;
  if (FindBlockStart(*context.file, &line) != 0) return;
  SelectItem** tail = &argument->items;
  SelectItem* latest = nullptr;
  IniEntry** entry_tail = nullptr;
  std::string_view display;
  while (ReadBlockLine(*context.file, &line)) {
    size_t position = NextField(line, 0, &display);
    if (position == std::string::npos) continue;  // An empty line adds nothing.
    if (display == "-") {
      // entry_tail is null until the first item is made, so this test guards the write below.
      if (!latest) continue;  // No item yet to add the entry to.
      *entry_tail = MenuEntry(context, line, position);
      entry_tail = &(*entry_tail)->next;
      continue;
    }
    latest = context.script->store.New<SelectItem>();
    latest->text.assign(display);
    latest->entries = MenuEntry(context, line, position);
    // Later "-" lines hang on here: an item line and two "-" lines give one item with three
    // entries.
    entry_tail = &latest->entries->next;
    *tail = latest;
    tail = &latest->next;
  }
}

void ParseSelPkg(const ParseContext& context, std::string_view text,
                 Command* command) {
  auto* argument = context.script->store.New<SelPkgArgument>();
  std::string_view name;
  NextField(text, 0, &name);
  // A package defined further down the file is not found yet.
  argument->package = context.names->FindPackage(name);
  command->argument = argument;
}

}  // namespace install::script
