// SPDX-License-Identifier: GPL-3.0-or-later
// ctlmkdisk: writes a new FAT12 floppy image holding a directory tree, or a
// partitioned hard-disk image for a PC emulator.
#include <stdio.h>

#include <CLI/CLI.hpp>
#include <string>

#include "host/drives/file_system.h"
#include "tools/command_line.h"
#include "tools/floppy_writer.h"
#include "tools/hard_disk_writer.h"
#include "version.h"

// Parses the options, then takes one of two paths: --hard-disk leads to WriteHardDiskImage,
// anything else to WriteFloppyImage. Both get the host file system and the label as typed. Sizes
// and missing operands are settled before a writer is called, so they end with status 2, while a
// failure inside a writer ends with 1.
int main(int argc, char** argv) {
  std::string sizes;
  // Joined as "720, 1440", for example. The list is built before the options because the help of
  // --size quotes it, and the message for an unknown size uses it again.
  for (unsigned kib : tools::FloppySizes())
    sizes += (sizes.empty() ? "" : ", ") + std::to_string(kib);
  CLI::App app{
      "Write a new floppy image IMAGE holding the tree DIR, or with "
      "--hard-disk a hard-disk image (an MBR and one FAT partition) holding "
      "it when given: names must be 8.3 names, stored in upper case; dates, "
      "hidden, system and archive (user.DOSATTRIB) and read-only (no write "
      "permission) are kept. An existing IMAGE is replaced only when the new "
      "one is complete.",
      "ctlmkdisk"};
  unsigned size = 1440;
  unsigned hard_disk = 0;
  std::string label, image, source;
  app.add_option("-s,--size", size, "Disk size in KiB: " + sizes)
      ->type_name("KIB")
      ->default_val(1440);
  app.add_option("--hard-disk", hard_disk,
                 "Write a hard disk of MIB MiB (1 to 2047): FAT12 below 16 "
                 "MiB, FAT16 from there")
      ->type_name("MIB");
  app.add_option("-l,--label", label, "Volume label (up to 11 characters)")
      ->type_name("LABEL")
      ->check(
          [](const std::string& text) {
            // CLI11 takes an empty string as valid and any other as the error to show. The
            // normalized label is dropped here; the check only makes a bad label a usage error.
            std::string stored, err;
            return tools::NormalizeVolumeLabel(text, &stored, &err) ? "" : err;
          },
          "LABEL");
  app.add_option("IMAGE", image, "Image file to write")
      ->type_name("FILE")
      ->required();
  app.add_option("DIR", source,
                 "Directory tree to store (optional with --hard-disk)")
      ->type_name("DIR");
  app.set_version_flag("--version", std::string("ctlmkdisk ") + CTL_VERSION,
                       "Print the version and exit");
  if (int status = tools::ParseCommandLine(app, argc, argv, "ctlmkdisk");
      status >= 0)
    return status;

  host::drives::HostFileSystem files;
  std::string err;
  // Counting the option, not testing its value, lets `--hard-disk 0` reach the range message below
  // instead of being taken for a floppy.
  if (app.count("--hard-disk")) {
    // size holds 1440 even when the option is absent, so its value could not tell whether the user
    // gave it.
    if (app.count("--size")) {
      fprintf(stderr,
              "ctlmkdisk: --size is for floppies; --hard-disk gives "
              "the size of a hard disk\n");
      return 2;
    }
    tools::HardDiskFormat layout;
    // The layout is asked for only to check the size; the writer gets the number of MiB itself.
    if (!tools::HardDiskLayout(hard_disk, &layout)) {
      fprintf(stderr, "ctlmkdisk: a hard disk has 1 to 2047 MiB, not %u\n",
              hard_disk);
      return 2;
    }
    if (!tools::WriteHardDiskImage(files, hard_disk, label, source, image,
                                   &err)) {
      fprintf(stderr, "ctlmkdisk: %s\n", err.c_str());
      return 1;
    }
    return 0;
  }
  // The parser cannot require DIR, since a hard disk may be made without one, so the floppy path
  // checks it by hand.
  if (source.empty()) {
    fprintf(stderr, "ctlmkdisk: DIR is required for a floppy image\n");
    return 2;
  }
  const tools::FloppyFormat* format = tools::FindFloppyFormat(size);
  if (!format) {
    fprintf(stderr, "ctlmkdisk: no floppy of %u KiB; sizes are %s\n", size,
            sizes.c_str());
    return 2;
  }
  if (!tools::WriteFloppyImage(files, *format, label, source, image, &err)) {
    fprintf(stderr, "ctlmkdisk: %s\n", err.c_str());
    return 1;
  }
  return 0;
}
