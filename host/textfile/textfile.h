// SPDX-License-Identifier: GPL-3.0-or-later
// Text-mode files: CR LF on disk, LF in memory, Ctrl-Z ends the text.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "host/drives/file_system.h"

namespace host::textfile {

/// Reads a file in text mode: a CR right before an LF is dropped and a byte
/// 26 (Ctrl-Z) ends the text. Lines come in pieces as a 128-byte fgets buffer
/// gives them: at most 127 characters each, the LF kept when it fits.
class TextReader {
 public:
  explicit TextReader(std::unique_ptr<drives::File> file);
  /// Reads the next piece into *line (LF included when the line ended within
  /// the piece). False at the end of the text or on a read error.
  bool ReadLine(std::string* line, size_t capacity = 128);
  /// Reads the next line of the translated text as a view into the reader's
  /// own buffer, valid until the next read, without its LF: at most `limit`
  /// characters (clamped to 4096). *line_end tells whether an LF ended the
  /// line there, which it may do right after the limit. A longer line comes
  /// as pieces of `limit` characters. False at the end of the text or on a
  /// read error.
  bool NextLine(std::string_view* line, size_t limit, bool* line_end);
  /// Reads one character of the translated text; -1 at the end.
  int ReadChar();
  /// The character ReadChar would return next, without consuming it.
  int PeekChar();
  /// True once a read error was seen.
  bool failed() const { return failed_; }

 private:
  int NextRaw();
  /// Keeps the unread bytes and reads until at least `want` bytes are
  /// buffered or the file ends.
  void Refill(size_t want);
  bool NextLineByChars(std::string_view* line, size_t limit, bool* line_end);
  /// Ends the buffered text at its first Ctrl-Z, looking only at bytes not
  /// looked at before.
  void CutAtCtrlZ();
  std::unique_ptr<drives::File> file_;
  char buffer_[65536];
  size_t size_ = 0;
  size_t next_ = 0;
  size_t scanned_ = 0;  ///< Bytes before this were searched for Ctrl-Z.
  bool ended_ = false;
  bool failed_ = false;
  int pending_ = -1;             ///< A byte read ahead after a CR.
  int peeked_ = kNothingPeeked;  ///< A translated character read by PeekChar.
  static constexpr int kNothingPeeked = -2;
  std::string scratch_;  ///< NextLine's line while a look-ahead is pending.
};

/// Writes a file in text mode: every LF becomes CR LF. Buffered; Flush or
/// Close reports whether everything reached the file.
class TextWriter {
 public:
  explicit TextWriter(std::unique_ptr<drives::File> file);
  ~TextWriter();
  /// Queues text; false once a write has failed.
  bool Write(const std::string& text);
  /// Queues raw bytes without translation; false once a write has failed.
  bool WriteRaw(const void* data, size_t n);
  /// Pushes buffered bytes to the file; false on a failed or short write.
  bool Flush();
  /// Flushes to the file and to stable storage (fsync).
  bool Sync();
  /// Flushes and releases the file; false when anything failed.
  bool Close();
  bool failed() const { return failed_; }

 private:
  std::unique_ptr<drives::File> file_;
  std::string buffer_;
  bool failed_ = false;
};

}  // namespace host::textfile
