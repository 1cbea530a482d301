// ctlpack: makes a compressed distribution file from any file.
#include <stdio.h>

#include <CLI/CLI.hpp>

#include "tools/packer.h"

int main(int argc, char** argv) {
  CLI::App app{"Make a compressed distribution file from INPUT."};
  tools::PackOptions options;
  std::string input, output;
  app.add_option("-s,--block-size", options.block_size,
                 "Expanded size of each block, 1 to 32766")
      ->default_val(32766);
  app.add_option("-n,--name", options.stored_name,
                 "Name stored in the file (default: INPUT's base name in "
                 "upper case)");
  app.add_option("INPUT", input, "File to compress")->required();
  app.add_option("OUTPUT", output, "Compressed file to write")->required();
  CLI11_PARSE(app, argc, argv);

  std::string err;
  if (!tools::PackFile(input, output, options, &err)) {
    fprintf(stderr, "ctlpack: %s\n", err.c_str());
    return 1;
  }
  return 0;
}
