// SPDX-License-Identifier: GPL-3.0-or-later
// Identity of files behind two names: the device and inode of host files,
// the absolute path of entries on an image.
#include "host/drives/same_file.h"

#include <sys/stat.h>

#include "host/text/ascii.h"

namespace host::drives {
namespace {

// The rest of SameDosFile once a is found at la: b looked up.
bool SameAs(Drives& drives, const Location& la, const std::string& b) {
  Location lb;
  if (!drives.Locate(b, &lb) || lb.error) return false;
  if (!la.host.empty() && !lb.host.empty())
    return SameHostFile(la.host, lb.host);
  // Image media: existing components are spelled as on the medium.
  return text::EqualIgnoringCase(la.dos, lb.dos);
}

}  // namespace

bool SameHostFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool SameDosFile(Drives& drives, const std::string& a, const std::string& b) {
  Location la;
  if (!drives.Locate(a, &la) || la.error) return false;
  return SameAs(drives, la, b);
}

bool SameDosFile(Drives& drives, const std::string& a, const std::string& b,
                 const File& b_file) {
  Location la;
  if (!drives.Locate(a, &la) || la.error) return false;
  // A host file found at a carries its identity (links followed); so does
  // the descriptor of a host file b was opened as.
  struct stat sb;
  int fd = b_file.native_handle();
  if (!la.host.empty() && la.status.inode != 0 && fd >= 0 &&
      ::fstat(fd, &sb) == 0)
    return la.status.device == static_cast<uint64_t>(sb.st_dev) &&
           la.status.inode == static_cast<uint64_t>(sb.st_ino);
  return SameAs(drives, la, b);
}

}  // namespace host::drives
