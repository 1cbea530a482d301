// SPDX-License-Identifier: GPL-3.0-or-later
// Host errors from system error numbers, and their messages.
#include "host/error.h"

#include <errno.h>
#include <string.h>

namespace host {
namespace {

// Translates between system error numbers and the host's own codes, in both directions. FromSystem
// picks a code and keeps the number beside it where the code alone would lose which failure it
// was. The text method prefers that kept number and otherwise asks SystemNumber for the code's
// counterpart, so an error built straight from a code has a message too.
int SystemNumber(Error::Code code) {
  switch (code) {
    case Error::kNone:
      return 0;
    case Error::kNotFound:
      return ENOENT;
    case Error::kNotADirectory:
      return ENOTDIR;
    case Error::kIsADirectory:
      return EISDIR;
    case Error::kExists:
      return EEXIST;
    case Error::kAccessDenied:
      return EACCES;
    case Error::kReadOnly:
      return EROFS;
    case Error::kInvalidName:
      return EINVAL;
    case Error::kNameTooLong:
      return ENAMETOOLONG;
    case Error::kNoSpace:
      return ENOSPC;
    case Error::kNoDrive:
      return ENODEV;
    case Error::kCrossDrive:
      return EXDEV;
    case Error::kBusy:
      return EBUSY;
    case Error::kNotEmpty:
      return ENOTEMPTY;
    case Error::kUnsupported:
      return ENOTSUP;
    case Error::kIo:
      return EIO;
  }
  // Reached only by a value outside the enumerators, as the switch has no default.
  return EIO;
}

}  // namespace

Error Error::FromSystem(int number) {
  switch (number) {
    case 0:
      return kNone;
    case ENOENT:
      return kNotFound;
    case ENOTDIR:
      return kNotADirectory;
    case EISDIR:
      return kIsADirectory;
    case EEXIST:
      return kExists;
    case EACCES:
    // EACCES and EPERM share one code, so the number is kept; without it EPERM would be worded as
    // EACCES.
    case EPERM: {
      Error e(kAccessDenied);
      e.system_ = number;
      return e;
    }
    case EROFS:
      return kReadOnly;
    case EINVAL:
      return kInvalidName;
    case ENAMETOOLONG:
      return kNameTooLong;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: {
      Error e(kNoSpace);
      e.system_ = number;
      return e;
    }
    case ENODEV:
      return kNoDrive;
    case EXDEV:
      return kCrossDrive;
    case EBUSY:
      return kBusy;
    case ENOTEMPTY:
      return kNotEmpty;
    case ENOTSUP:
      return kUnsupported;
  }
  // ELOOP, for example, becomes kIo but still reads as ELOOP, not as EIO.
  Error e(kIo);
  e.system_ = number;
  return e;
}

std::string Error::text() const {
  return strerror(system_ ? system_ : SystemNumber(code_));
}

}  // namespace host
