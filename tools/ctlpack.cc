// SPDX-License-Identifier: GPL-3.0-or-later
// ctlpack: makes a compressed distribution file from any file.
#include <stdio.h>

#include <CLI/CLI.hpp>

#include "host/drives/file_system.h"
#include "tools/command_line.h"
#include "tools/packer.h"
#include "version.h"

// Packs INPUT into OUTPUT with one call of PackFile, then asks the file system for both sizes to
// report them and to warn when the output grew. A failure in either step ends with status 1, and a
// bad command line with the parser's usage status.
int main(int argc, char** argv) {
  CLI::App app{"Make a compressed distribution file from INPUT."};
  tools::PackOptions options;
  std::string input, output;
  bool verbose = false;
  app.set_version_flag("--version", "ctlpack " CTL_VERSION,
                       "Print the version and exit");
  // A value outside the range is refused by the parser, before any file is touched. The
  // validator's own description is emptied because the help text already gives the range.
  app.add_option("-s,--block-size", options.block_size,
                 "Expanded size of each block, 1 to 32766")
      ->type_name("BLOCKSIZE")
      ->check(CLI::Range(1, 32766).description(""))
      ->default_val(32766);
  // No default is set here: without -n the options go to PackFile as they are, and the name is
  // worked out there.
  app.add_option("-n,--name", options.stored_name,
                 "Name stored in the file (default: INPUT's base name in "
                 "upper case)")
      ->type_name("NAME");
  app.add_flag("-v,--verbose", verbose,
               "Print the sizes of INPUT and OUTPUT when done");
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
  // A file that does not compress is stored all the same, larger than it
  // was: worth a warning, since shipping it compressed gains nothing.
  host::drives::HostFileSystem files;
  host::drives::FileStatus in, out;
  // The sizes are taken after packing, so a failure here returns 1 although the output has already
  // been written.
  if (host::Error e = files.Stat(input, &in)) {
    fprintf(stderr, "ctlpack: %s: %s\n", input.c_str(), e.text().c_str());
    return 1;
  }
  if (host::Error e = files.Stat(output, &out)) {
    fprintf(stderr, "ctlpack: %s: %s\n", output.c_str(), e.text().c_str());
    return 1;
  }
  if (verbose) {
    printf("%s: %lld bytes -> %s: %lld bytes", input.c_str(),
           static_cast<long long>(in.size), output.c_str(),
           static_cast<long long>(out.size));
    // An empty input has no ratio, and the test avoids dividing by zero. The figure is the output
    // as a share of the input: 5000 bytes packed into 250 show as 5.0%, and a file that grew shows
    // more than 100%.
    if (in.size > 0)
      printf(" (%.1f%%)", 100.0 * static_cast<double>(out.size) /
                              static_cast<double>(in.size));
    printf("\n");
  }
  // Equal sizes give no warning, and the warning does not change the exit status.
  if (out.size > in.size)
    fprintf(stderr,
            "ctlpack: warning: %s (%lld bytes) is larger than %s (%lld "
            "bytes): its contents do not compress\n",
            output.c_str(), static_cast<long long>(out.size), input.c_str(),
            static_cast<long long>(in.size));
  return 0;
}
