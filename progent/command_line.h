// SPDX-License-Identifier: GPL-3.0-or-later
// progent's options -g, -p and -e, and the startup directory taken from -e.
#pragma once

#include <string>
#include <vector>

#include "progent/program_state.h"

namespace progent {

enum class CommandLineResult {
  kOk,
  kTooFew,         ///< No option at all: the usage message.
  kUnknownOption,  ///< An option letter other than g, p or e.
};

/// Reads args (args[0] is the program) into state: "-g", "-p" and "-e" in
/// either case, the value right after the letter, cut to its limit; a later
/// option replaces an earlier one; arguments not starting with "-" are
/// skipped. Stops at the first unknown option.
CommandLineResult ReadCommandLine(const std::vector<std::string>& args,
                                  ProgramState* state);

/// Sets the startup directory to the executable's path before its last "\".
/// False, leaving it unchanged, when there is no "\" or it is the first
/// character.
bool SetStartupDirectory(ProgramState* state);

/// The first n characters of UTF-8 text (a character is never split).
std::string CutCharacters(const std::string& text, size_t n);

}  // namespace progent
