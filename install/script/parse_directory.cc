// SPDX-License-Identifier: GPL-3.0-or-later
// Parsers of the destination commands: DIR, FINDDIR, GETDRIVE and SETDIR.
#include "install/script/arguments.h"
#include "install/script/fields.h"
#include "install/script/parsers.h"

namespace install::script {

// Turns the argument text of a destination command into a record from the script's store and hangs
// it on the Command last. ParseDir copies the command's code into its record, so that one record
// type can serve several commands. Names resolve among what was read so far; a miss leaves a null
// pointer, and the command still gets its record.
void ParseDir(const ParseContext& context, std::string_view text,
              Command* command) {
  auto* argument = context.script->store.New<DirArgument>();
  std::string_view fields[3];
  SplitFields(text, fields, 3);
  argument->code = command->code;
  argument->target = context.names->FindDefinition(fields[0]);
  argument->prompt = context.names->FindScreen(fields[1]);
  argument->confirmation = context.names->FindScreen(fields[2]);
  command->argument = argument;
}

void ParseGetDrive(const ParseContext& context, std::string_view text,
                   Command* command) {
  auto* argument = context.script->store.New<GetDriveArgument>();
  std::string_view fields[2];
  SplitFields(text, fields, 2);
  argument->source = context.names->FindDefinition(fields[0]);
  argument->target = context.names->FindDefinition(fields[1]);
  command->argument = argument;
}

void ParseSetDir(const ParseContext& context, std::string_view text,
                 Command* command) {
  auto* argument = context.script->store.New<SetDirArgument>();
  // The path stays text, with no lookup; further fields are ignored.
  NextField(text, 0, &argument->path);
  command->argument = argument;
}

}  // namespace install::script
