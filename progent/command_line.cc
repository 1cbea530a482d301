// SPDX-License-Identifier: GPL-3.0-or-later
// Reading progent's command line.
#include "progent/command_line.h"

namespace progent {

// Turns progent's arguments into ProgramState fields. ReadCommandLine cuts each value with
// CutCharacters as it stores it, and SetStartupDirectory then works on the stored executable, so
// it has to run after the options are read.
std::string CutCharacters(const std::string& text, size_t n) {
  size_t count = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
      continue;  // continuation byte
    if (count++ == n) return text.substr(0, i);
  }
  return text;
}

CommandLineResult ReadCommandLine(const std::vector<std::string>& args,
                                  ProgramState* state) {
  if (args.size() < 2) return CommandLineResult::kTooFew;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.empty() || arg[0] != '-') continue;
    // A lone "-" gives the letter '\0' and so ends in the default case as an unknown option.
    char letter = arg.size() > 1 ? arg[1] : '\0';
    std::string value = arg.size() > 2 ? arg.substr(2) : std::string();
    switch (letter) {
      case 'g':
      case 'G':
        state->group_name = CutCharacters(value, kTitleLimit);
        break;
      case 'p':
      case 'P':
        state->title = CutCharacters(value, kTitleLimit);
        break;
      case 'e':
      case 'E':
        state->executable = CutCharacters(value, kExecutableLimit);
        break;
      default:
        // Values stored by earlier options stay in state.
        return CommandLineResult::kUnknownOption;
    }
  }
  return CommandLineResult::kOk;
}

bool SetStartupDirectory(ProgramState* state) {
  size_t slash = state->executable.rfind('\\');
  if (slash == std::string::npos || slash == 0) return false;
  // The backslash itself is dropped: "C:\APP.EXE" gives "C:".
  state->startup_directory = state->executable.substr(0, slash);
  return true;
}

}  // namespace progent
