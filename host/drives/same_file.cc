// SPDX-License-Identifier: GPL-3.0-or-later
// Identity of files behind two names: the device and inode of host files,
// the absolute path of entries on an image.
#include "host/drives/same_file.h"

#include <sys/stat.h>

#include "host/text/ascii.h"

namespace host::drives {

bool SameHostFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool SameDosFile(Drives& drives, const std::string& a, const std::string& b) {
  Location la, lb;
  if (!drives.Locate(a, &la) || la.error || !drives.Locate(b, &lb) || lb.error)
    return false;
  if (!la.host.empty() && !lb.host.empty())
    return SameHostFile(la.host, lb.host);
  // Image media: existing components are spelled as on the medium.
  return text::EqualIgnoringCase(la.dos, lb.dos);
}

}  // namespace host::drives
