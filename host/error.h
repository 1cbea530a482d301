// SPDX-License-Identifier: GPL-3.0-or-later
// Why a host call failed: the one error type that crosses the host boundary.
// The programs test its code; only host/ knows the system's error numbers
// behind it, and its text is the system's message for the failure.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace host {

class Error {
 public:
  enum Code : uint8_t {
    kNone = 0,       ///< No failure.
    kNotFound,       ///< No such file, directory or drive content.
    kNotADirectory,  ///< A component of the path is a file.
    kIsADirectory,   ///< A file call on a directory.
    kExists,         ///< The name exists already.
    kAccessDenied,   ///< A read-only file, or no permission.
    kReadOnly,       ///< The medium is never written (a disk image).
    kInvalidName,    ///< A name holding "*", "?" or NUL, or a bad letter.
    kNameTooLong,    ///< A path over the DOS limit of 127 characters.
    kNoSpace,        ///< The disk is full.
    kNoDrive,        ///< The drive letter has no medium.
    kCrossDrive,     ///< A rename or replace between two drives.
    kBusy,           ///< The root of a drive cannot be renamed.
    kNotEmpty,       ///< A directory that still holds entries.
    kUnsupported,    ///< Not possible this way (a date set through a handle).
    kIo,             ///< Any other failure; its text says what.
  };

  constexpr Error() = default;
  constexpr Error(Code code) : code_(code) {}  // NOLINT: codes read as errors

  /// The error of a failed system call from its error number (host/ only).
  static Error FromSystem(int number);

  Code code() const { return code_; }
  /// True on success.
  bool ok() const { return code_ == kNone; }
  /// True on failure, so that `if (Error e = Call()) return e;` reads well.
  explicit operator bool() const { return code_ != kNone; }
  bool operator==(Code code) const { return code_ == code; }
  bool operator!=(Code code) const { return code_ != code; }
  bool operator==(const Error& other) const { return code_ == other.code_; }

  /// The message for the failure, as the system words it ("No such file or
  /// directory").
  std::string text() const;

 private:
  Code code_ = kNone;
  int system_ = 0;  // the system's error number behind kIo, for its text
};

/// Prints the message, for test failures.
inline std::ostream& operator<<(std::ostream& out, const Error& error) {
  return out << (error.ok() ? std::string("no error") : error.text());
}

}  // namespace host
