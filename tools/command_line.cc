// SPDX-License-Identifier: GPL-3.0-or-later
// Usage errors in the programs' own form rather than the parser's, whose
// exit codes (above 100) would read as failures of the work itself.
#include "tools/command_line.h"

#include <stdio.h>

#include <string>

namespace tools {

namespace {

// The parser stops at the first missing operand before it looks at what it
// did not know. A mistyped option is the likelier mistake, so when an
// operand is missing the arguments are parsed again with nothing required:
// an unknown option (or a bad value) found then is the error told.
std::string FirstError(CLI::App& app, const CLI::RequiredError& missing,
                       int argc, char** argv) {
  std::string told = missing.what();
  for (CLI::Option* option : app.get_options()) option->required(false);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    told = e.what();
  }
  return told;
}

}  // namespace

int ParseCommandLine(CLI::App& app, int argc, char** argv,
                     const char* program) {
  // The usage line names the program as it is installed, however it was
  // started.
  app.name(program);
  std::string error;
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::RequiredError& e) {
    error = FirstError(app, e, argc, argv);
  } catch (const CLI::ParseError& e) {
    error = e.what();
  }
  if (error.empty()) return -1;
  fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", program,
          error.c_str(), program);
  return kUsageError;
}

}  // namespace tools
