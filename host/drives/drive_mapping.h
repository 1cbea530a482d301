// SPDX-License-Identifier: GPL-3.0-or-later
// From the text of a --drive option to the media in a drive letter.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/drives/drive_table.h"
#include "host/drives/medium.h"

namespace host::drives {

/// One medium that a drive letter can hold.
struct MediumSource {
  std::string path;  ///< Host directory or image file (absolute or relative to
                     ///< the cwd).
  bool image = false;  ///< True for a disk image file.
  std::string
      label;  ///< Directory media: the label given as DIR@LABEL, else empty.
  bool writable = false;  ///< An image on C: to Z:: a FAT image there is
                          ///< written when its host file may be.
};

/// Parses a --drive value "L:=SOURCE[,SOURCE...]": a SOURCE is an image file
/// or a directory optionally followed by "@LABEL". False with a message
/// naming the problem.
bool ParseMapping(const std::string& text, char* letter,
                  std::vector<MediumSource>* sources, std::string* err);

/// False with a message naming the file when an image that may be written
/// (one on C: to Z:) is given more than once among all the drives' sources,
/// under any name: each medium would keep its own picture of the volume, and
/// one would write over what another wrote.
[[nodiscard]] bool CheckWrittenImagesOnce(
    const std::vector<std::pair<char, std::vector<MediumSource>>>& maps,
    std::string* err);

/// Opens the medium a source names: a directory medium, or an image medium
/// whose format is known from the file's content. Null with a message.
std::unique_ptr<Medium> OpenMedium(const MediumSource& source,
                                   std::string* err);

/// Opens every source and puts the media in the drive letter (the first one
/// inserted). False with a message when a source does not exist or an image
/// cannot be read; the letter is then left as it was.
bool MapDrive(DriveTable* drives, char letter,
              const std::vector<MediumSource>& sources, std::string* err);

}  // namespace host::drives
