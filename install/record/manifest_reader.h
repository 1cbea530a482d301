// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a manifest as a stream: its head, then one change at a time, in
// memory bounded by the longest line rather than by the manifest's size.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/drives/file_system.h"
#include "install/record/digest.h"
#include "install/record/value.h"

namespace install::record {

/// Reads the manifests ManifestWriter writes: a head line, one line per
/// change, a closing line; a run that was killed leaves them cut after any
/// byte, and they are read up to the last whole change. Version 1 manifests
/// (SHA-256) come back in the names of the current layout ("digest",
/// "old_digest"). Strings come back as the bytes they were written from.
class ManifestReader {
 public:
  /// `files` must outlive the reader.
  explicit ManifestReader(host::drives::FileSystem* files);
  ~ManifestReader();

  /// Opens a manifest and reads its head. False with error() when the file
  /// cannot be read, is no manifest of ours, is of a version or digest this
  /// program does not read, or its head is damaged.
  [[nodiscard]] bool Open(const std::string& path);

  /// The head's members (format, version, digest, control file, drives,
  /// program list, started), without the changes.
  const Json& head() const { return head_; }
  DigestKind digest() const { return digest_; }

  /// The next change, an object. False at the end of the changes, with
  /// error() "" (the manifest read to its end or to its last whole change)
  /// or saying where the manifest is damaged.
  [[nodiscard]] bool Next(Json* change);
  /// Where the change Next gave last begins, for ReadAt.
  int64_t offset() const { return change_offset_; }
  /// Reads again the change that begins at an offset Next gave.
  [[nodiscard]] bool ReadAt(int64_t offset, Json* change);
  /// Back to the first change.
  [[nodiscard]] bool Rewind();

  /// Once Next has given false without an error: true when the run's
  /// closing part was read (the run ended and closed its record).
  bool complete() const { return complete_; }
  /// The run's exit code from the closing part, -1 without one.
  int64_t exit_code() const { return exit_code_; }
  /// The manifest's path, as given to Open.
  const std::string& path() const { return path_; }
  /// What went wrong, "" when nothing did. Names the manifest's path.
  const std::string& error() const { return error_; }

 private:
  // The next line without its '\n'; false at the end of the file (or on a
  // read error, then with error_). *ended tells whether a '\n' followed.
  bool ReadLine(std::string* line, bool* ended);
  bool Fail(const std::string& what);
  // Empties the buffer; reading goes on from `offset`.
  void Seek(int64_t offset);
  // Fills the buffer from a file offset; the count read, or -1.
  int64_t ReadChunk(int64_t at);
  // Parses a change line (without its leading ',') into an object.
  bool ParseChange(const std::string& text, Json* change, std::string* why);

  host::drives::FileSystem* files_;
  std::string path_;
  std::unique_ptr<host::drives::File> file_;
  std::vector<char> buffer_;
  size_t buffered_ = 0, used_ = 0;
  int64_t buffer_offset_ = 0;  // file offset of buffer_[0]
  int64_t line_offset_ = 0;    // file offset of the line ReadLine gave last
  int64_t first_change_ = 0;   // file offset of the line after the head
  int64_t change_offset_ = -1;
  Json head_;
  DigestKind digest_ = DigestKind::kXxh3_128;
  int64_t version_ = 0;
  int64_t exit_code_ = -1;
  bool complete_ = false, ended_ = false, first_ = true;
  std::string error_, line_;
};

/// Reads a whole manifest into one object (the head's members and
/// "changes"), for small manifests and tests; *complete as
/// ManifestReader::complete. False with a message as ManifestReader gives.
bool ReadManifest(host::drives::FileSystem* files, const std::string& path,
                  Json* manifest, bool* complete, std::string* err);

}  // namespace install::record
