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
  FileStatus status;
  if (drives.Stat(a, &status) || drives.Stat(b, &status)) return false;
  std::string host_a, host_b;
  if (drives.HostPath(a, &host_a) && drives.HostPath(b, &host_b))
    return SameHostFile(host_a, host_b);
  // Image media: existing components are spelled as on the medium.
  std::string abs_a, abs_b;
  return drives.AbsolutePath(a, &abs_a) && drives.AbsolutePath(b, &abs_b) &&
         text::EqualIgnoringCase(abs_a, abs_b);
}

}  // namespace host::drives
