// Usage errors in the programs' own form rather than the parser's, whose
// exit codes (above 100) would read as failures of the work itself.
#include "tools/command_line.h"

#include <stdio.h>

namespace tools {

int ParseCommandLine(CLI::App& app, int argc, char** argv,
                     const char* program) {
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", program,
            e.what(), program);
    return kUsageError;
  }
  return -1;
}

}  // namespace tools
