// SPDX-License-Identifier: GPL-3.0-or-later
// Checking a product before it ships: every line of its control file that
// the installer would take in silently and do nothing with, every name that
// resolves to nothing, and, with the disks at hand, every disk, file and
// piece that an installation would miss.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "host/drives/drive_table.h"
#include "install/runtime/context.h"
#include "install/script/read_observer.h"

namespace install::walk {

/// One finding, at a line of the control file (0: the file as a whole).
struct Finding {
  int line = 0;
  bool error = true;  ///< False for a warning.
  std::string message;
};

/// What the reader reports while it reads, kept for the checks.
class ReadLog : public script::ReadObserver {
 public:
  void Made(const void* record, int line) override;
  void Notice(script::ReadNotice notice, int line,
              std::string_view text) override;
  void Unresolved(script::NameKind kind, int line,
                  std::string_view name) override;

  /// The line that made the record, or 0.
  int LineOf(const void* record) const;

  struct NoticeAt {
    script::ReadNotice notice;
    int line;
    std::string text;
  };
  struct UnresolvedAt {
    script::NameKind kind;
    int line;
    std::string name;
  };
  const std::vector<NoticeAt>& notices() const { return notices_; }
  const std::vector<UnresolvedAt>& unresolved() const { return unresolved_; }

 private:
  std::map<const void*, int> lines_;
  std::vector<NoticeAt> notices_;
  std::vector<UnresolvedAt> unresolved_;
};

/// Findings of the control file alone: the reader's notices and the model's
/// hidden duplicates, priorities that the main menu does not run as
/// written, and file commands without a destination.
std::vector<Finding> CheckControlFile(const script::Script& script,
                                      const ReadLog& log);

/// Findings of the disks: the product installed on trial (every package the
/// main menu offers, every item and default; see trial.h) on the media of
/// `drives`, and what that installation misses, stops at or cannot settle.
/// `start_media` is the number of media of the start drive.
std::vector<Finding> CheckDisks(Context& context,
                                host::drives::DriveTable& drives,
                                const ReadLog& log, int start_media);

/// Findings in line order, each once.
void SortFindings(std::vector<Finding>* findings);

}  // namespace install::walk
