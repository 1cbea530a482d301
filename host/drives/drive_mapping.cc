// SPDX-License-Identifier: GPL-3.0-or-later
// --drive values, and media opened from their sources.
#include "host/drives/drive_mapping.h"

#include <sys/stat.h>

#include "host/drives/directory_medium.h"
#include "host/drives/image_medium.h"
#include "host/drives/same_file.h"
#include "host/text/ascii.h"

namespace host::drives {

// Turns the text of a drive option into media in a drive table. Parsing yields a letter and a list
// of sources, each classed by what stat finds on the host; a separate check compares the image
// sources of all drives pair by pair; mapping opens the sources and hands the media over together.
// The image and writable flags set while parsing decide later which kind of medium is opened and
// whether it is opened for writing.
bool ParseMapping(const std::string& text, char* letter,
                  std::vector<MediumSource>* sources, std::string* err) {
  if (text.size() < 3 || text[1] != ':' || text[2] != '=') {
    *err = "'" + text + "': expected L:=SOURCE[,SOURCE...]";
    return false;
  }
  char l = text::AsciiUpper(text[0]);
  if (l < 'A' || l > 'Z') {
    *err = "'" + text + "': the drive must be a letter A to Z";
    return false;
  }
  sources->clear();
  size_t pos = 3;
  for (;;) {
    size_t comma = text.find(',', pos);
    std::string item = text.substr(
        pos, comma == std::string::npos ? std::string::npos : comma - pos);
    if (item.empty()) {
      *err = "'" + text + "': empty source";
      return false;
    }
    MediumSource source;
    struct stat st;
    // The whole item is tried as a host name first, so an existing directory "d@home" is taken as
    // it stands. A name stat cannot find is split at its last '@': "d@home@X" gives path "d@home"
    // and label "X".
    if (::stat(item.c_str(), &st) == 0) {
      source.path = item;
      source.image = S_ISREG(st.st_mode);
      // A: and B: hold distribution floppies; an image from C: on is a hard
      // disk, written when its host file may be.
      source.writable = source.image && l >= 'C';
    } else if (size_t at = item.rfind('@'); at != std::string::npos) {
      source.path = item.substr(0, at);
      source.label = item.substr(at + 1);
      if (source.path.empty()) {
        *err = "'" + item + "': no directory before '@'";
        return false;
      }
      // A directory that does not exist passes here, since stat then fails; it is refused when the
      // source is opened.
      if (::stat(source.path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
        *err = "'" + item + "': only a directory can be given a label";
        return false;
      }
      if (source.label.size() > 11) {
        *err = "'" + item + "': a volume label has at most 11 characters";
        return false;
      }
    } else {
      source.path = item;
    }
    sources->push_back(std::move(source));
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  *letter = l;
  return true;
}

bool CheckWrittenImagesOnce(
    const std::vector<std::pair<char, std::vector<MediumSource>>>& maps,
    std::string* err) {
  std::vector<std::pair<char, const MediumSource*>> all;
  for (const auto& [letter, sources] : maps)
    for (const MediumSource& source : sources)
      if (source.image) all.push_back({letter, &source});
  for (size_t i = 0; i < all.size(); ++i) {
    for (size_t j = i + 1; j < all.size(); ++j) {
      const MediumSource& a = *all[i].second;
      const MediumSource& b = *all[j].second;
      // Two read-only uses of one image pass. One writable use is enough to refuse the pair, as
      // the other medium would not see what is written.
      if ((a.writable || b.writable) && SameHostFile(a.path, b.path)) {
        *err = b.path + ": the image of drive " + std::string(1, all[i].first) +
               ": is given again for drive " + std::string(1, all[j].first) +
               ":; an image that is written may be given once only";
        return false;
      }
    }
  }
  return true;
}

std::unique_ptr<Medium> OpenMedium(const MediumSource& source,
                                   std::string* err) {
  if (source.image) return OpenImageMedium(source.path, err, source.writable);
  return DirectoryMedium::Open(source.path, source.label, err);
}

bool MapDrive(DriveTable* drives, char letter,
              const std::vector<MediumSource>& sources, std::string* err) {
  std::vector<std::unique_ptr<Medium>> media;
  // Opened into a local list first: when the second source fails, the first medium is freed on
  // return and Insert is never reached.
  for (const MediumSource& source : sources) {
    std::unique_ptr<Medium> medium = OpenMedium(source, err);
    if (!medium) return false;
    media.push_back(std::move(medium));
  }
  return drives->Insert(letter, std::move(media), err);
}

}  // namespace host::drives
