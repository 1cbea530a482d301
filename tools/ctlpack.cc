// ctlpack: makes a compressed distribution file from any file.
#include <stdio.h>

#include <CLI/CLI.hpp>

#include "tools/command_line.h"
#include "tools/packer.h"
#include "version.h"

int main(int argc, char** argv) {
  CLI::App app{"Make a compressed distribution file from INPUT."};
  tools::PackOptions options;
  std::string input, output;
  app.set_version_flag("--version", "ctlpack " CTL_VERSION,
                       "Print the version and exit");
  app.add_option("-s,--block-size", options.block_size,
                 "Expanded size of each block, 1 to 32766")
      ->type_name("BLOCKSIZE")
      ->check(CLI::Range(1, 32766).description(""))
      ->default_val(32766);
  app.add_option("-n,--name", options.stored_name,
                 "Name stored in the file (default: INPUT's base name in "
                 "upper case)")
      ->type_name("NAME");
  app.add_option("INPUT", input, "File to compress")
      ->type_name("FILE")
      ->required();
  app.add_option("OUTPUT", output, "Compressed file to write")
      ->type_name("FILE")
      ->required();
  if (int status = tools::ParseCommandLine(app, argc, argv, "ctlpack");
      status >= 0)
    return status;

  std::string err;
  if (!tools::PackFile(input, output, options, &err)) {
    fprintf(stderr, "ctlpack: %s\n", err.c_str());
    return 1;
  }
  return 0;
}
