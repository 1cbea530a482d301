// SPDX-License-Identifier: GPL-3.0-or-later
// Rewriting a configuration file through a temporary file beside it, so that
// the file holds either its old or its new text at every instant.
#pragma once

#include <memory>
#include <string>

#include "host/drives/file_system.h"
#include "host/textfile/textfile.h"

namespace install::sysconfig {

/// Puts a "\" after a directory text of more than one character unless it
/// already ends in "\" or "/", then appends name.
std::string JoinDirectory(const std::string& directory,
                          const std::string& name);

/// How a replace of the original ended.
enum class ReplaceResult {
  kDone,     ///< The original now holds the new text.
  kRefused,  ///< The original is read-only; nothing was changed.
  kFailed,   ///< The attributes or the rename failed; the original is intact.
};

/// One rewrite in progress: a temporary file named from a template whose six
/// trailing X are replaced, written in text mode (or raw), then either moved
/// over the original in one atomic rename or removed. The temporary file is
/// removed by the destructor unless it was committed.
class TempRewrite {
 public:
  explicit TempRewrite(host::drives::FileSystem& fs) : fs_(fs) {}
  ~TempRewrite();
  TempRewrite(const TempRewrite&) = delete;
  TempRewrite& operator=(const TempRewrite&) = delete;

  /// Creates the temporary file exclusively as prefix + a name made from
  /// `name_template` ("VRXXXXXX"), trying further names while one exists.
  /// kExists when no unique name could be formed, or why the file could not
  /// be made.
  host::Error Create(const std::string& prefix,
                     const std::string& name_template);
  /// The writer of the temporary file; valid between Create and Finish.
  host::textfile::TextWriter& out() { return *writer_; }
  /// Pushes everything written to the file and to stable storage and closes
  /// it. False when any write, the flush or the sync failed.
  bool Finish();
  /// Moves the finished temporary file over `original`: a read-only original
  /// is refused, the original's hidden, system and archive attributes are
  /// carried over, and the rename is atomic. A missing original is simply
  /// created. On kRefused and kFailed the temporary file is removed.
  ReplaceResult Commit(const std::string& original);
  /// Closes and removes the temporary file (nothing when there is none).
  void Discard();
  /// The temporary file's path; empty before Create.
  const std::string& path() const { return path_; }

 private:
  host::drives::FileSystem& fs_;
  std::unique_ptr<host::textfile::TextWriter> writer_;
  std::string path_;
  bool finished_ = false;
};

}  // namespace install::sysconfig
