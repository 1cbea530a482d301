// SPDX-License-Identifier: GPL-3.0-or-later
// Recording the keys of a terminal run as a keys file, so that the headless
// backend can replay the same run.
#pragma once

#include <memory>
#include <string>

#include "host/console/console.h"

namespace host::console {

/// Writes keys as keys-file tokens, each one to the file as soon as it is
/// read, so that a run that is interrupted leaves every key up to then.
/// Keys that answered one screen share a line, which ends with a comment
/// naming the screen (its first non-blank row when the line began; typing
/// in a field on that row does not start a new line). Printable characters
/// typed in a row are one quoted text; other keys are named (ENTER, F1, ...) or
/// written as RAW:cc:ss. The file is a valid keys file after every key.
class KeyRecorder {
 public:
  /// Creates (or empties) the file. Null with a message naming it.
  static std::unique_ptr<KeyRecorder> Open(const std::string& path,
                                           std::string* err);
  ~KeyRecorder();
  KeyRecorder(const KeyRecorder&) = delete;
  KeyRecorder& operator=(const KeyRecorder&) = delete;

  /// Appends a key read while `screen` was shown.
  void Add(const Key& key, const ScreenBuffer& screen);
  /// Ends the last line with its comment. Safe to call more than once.
  void Finish();

 private:
  explicit KeyRecorder(int fd) : fd_(fd) {}
  // Writes text at offset (the end of what was written, or one before it to
  // reopen a quoted text).
  void Put(const std::string& text, bool over_last_byte);

  int fd_;
  long long size_ = 0;        // bytes in the file
  bool line_open_ = false;    // a line has keys and no comment yet
  bool quote_open_ = false;   // the line ends in a quoted text that may grow
  std::string title_;         // the screen of the open line
  std::string rows_[kRows];   // the screen at the last key
  int cursor_row_ = -1;       // the cursor's row at the last key
  bool last_edited_ = false;  // the last key edits text in place
};

}  // namespace host::console
