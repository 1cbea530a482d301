// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the host error type: what each system error number becomes, and
// that its text stays the system's words.
#include "host/error.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <string.h>

namespace host {
namespace {

TEST(Error, SystemNumbersMapToCodesAndKeepTheirText) {
  struct Case {
    int number;
    Error::Code code;
  } cases[] = {
      {0, Error::kNone},
      {ENOENT, Error::kNotFound},
      {ENOTDIR, Error::kNotADirectory},
      {EISDIR, Error::kIsADirectory},
      {EEXIST, Error::kExists},
      {EACCES, Error::kAccessDenied},
      {EPERM, Error::kAccessDenied},
      {EROFS, Error::kReadOnly},
      {EINVAL, Error::kInvalidName},
      {ENAMETOOLONG, Error::kNameTooLong},
      {ENOSPC, Error::kNoSpace},
      {EDQUOT, Error::kNoSpace},
      {EFBIG, Error::kNoSpace},
      {ENODEV, Error::kNoDrive},
      {EXDEV, Error::kCrossDrive},
      {EBUSY, Error::kBusy},
      {ENOTEMPTY, Error::kNotEmpty},
      {ENOTSUP, Error::kUnsupported},
      {EIO, Error::kIo},
      {ELOOP, Error::kIo},
      {EMFILE, Error::kIo},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    Error e = Error::FromSystem(c.number);
    EXPECT_EQ(e, c.code);
    EXPECT_EQ(e.ok(), c.number == 0);
    if (c.number != 0) {
      EXPECT_EQ(e.text(), strerror(c.number));
    }
  }
  // A code made in the programs speaks as its system counterpart does.
  EXPECT_EQ(Error(Error::kNotFound).text(), strerror(ENOENT));
  EXPECT_EQ(Error(Error::kReadOnly).text(), strerror(EROFS));
}

}  // namespace
}  // namespace host
