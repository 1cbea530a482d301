// SPDX-License-Identifier: GPL-3.0-or-later
// Parsers of the desktop commands: SPAWN and ADDMENU.
#include "install/script/arguments.h"
#include "install/script/fields.h"
#include "install/script/parsers.h"

namespace install::script {

/// Longest program title the program list takes.
constexpr size_t kMaxTitle = 60;

void ParseSpawn(const ParseContext& context, std::string_view text,
                Command* command) {
  auto* argument = context.script->store.New<SpawnArgs>();
  std::string_view field;
  // The first field goes straight into the argument; position then carries the scan on to the next
  // field.
  size_t position = NextField(text, 0, &argument->executable);
  size_t commas = 0;
  // Counting commas gives the room needed: "A.EXE,x,y" has two, and the loop below appends x and
  // y.
  for (char c : text) commas += c == ',';
  argument->arguments.reserve(commas);  // Every further field follows a comma.
  // npos marks the end of the text, and nothing is added for the call that returns it.
  while ((position = NextField(text, position, &field)) != std::string::npos)
    argument->arguments.emplace_back(field);
  command->argument = argument;
}

// The field count is not checked: a short line still gets an argument, with a null directory when
// the lookup finds nothing.
void ParseAddMenu(const ParseContext& context, std::string_view text,
                  Command* command) {
  auto* argument = context.script->store.New<ProgramEntryArgs>();
  std::string_view fields[4];
  SplitFields(text, fields, 4);
  argument->title.assign(CutTo(fields[0], kMaxTitle));
  argument->category = static_cast<int16_t>(ParseNumber(fields[1]));
  argument->directory = context.names->FindDefinition(fields[2]);
  argument->executable.assign(fields[3]);
  argument->group_number = 1;
  command->argument = argument;
}

}  // namespace install::script
