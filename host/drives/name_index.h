// SPDX-License-Identifier: GPL-3.0-or-later
// Remembered name lists of host directories, so that case-insensitive
// lookups of names that are not spelled as on disk need not read a directory
// again while it has not changed.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace host::drives {

/// Case-insensitive (A-Z) name order, byte order between names that fold
/// equal. Names that fold equal are adjacent in it, the smallest first.
bool NameBefore(const std::string& a, const std::string& b);

/// True when a change made to a directory after a status call is sure to
/// alter a time that the call returned as `stamp`: `tick_before` and
/// `tick_after` are the coarse real-time clock read just before and just after
/// the call. A stamp older than the tick in which the call began is safe (a
/// later change is stamped with that tick or a later one); so is a stamp finer
/// than a tick that did not move during the call (the file system stamps
/// changes made after a query with fine times). A stamp equal to the current
/// tick is not: another change within the same tick may leave it as it is.
bool StampSettled(const timespec& stamp, const timespec& tick_before,
                  const timespec& tick_after);

/// Picks the entry that a lookup of `want` finds among the names of one
/// directory: the exact spelling, else the all-capitals one, else the smallest
/// (byte order) of the names that fold equal to it.
class NamePicker {
 public:
  /// `want` is looked at until the last Result; it is not copied.
  explicit NamePicker(std::string_view want) : want_(want) {}
  /// Considers one name of the directory.
  void Offer(std::string_view name);
  /// True when a name was found; *name is then the pick.
  bool Result(std::string* name) const;

 private:
  std::string_view want_;
  std::string best_;       // smallest fold-equal name seen
  bool found_ = false;     // best_ is set
  bool exact_ = false;     // want itself was offered
  bool capitals_ = false;  // its all-capitals spelling was offered
};

/// The remembered name lists of a few directories, each tied to the
/// directory's identity and change times, of any size; a lookup in one is a
/// hash probe. A list is used only while a status of the directory shows the
/// same device, inode, modification and change times (nanoseconds) as the
/// list was last brought up to date with, so a change by any process makes
/// it be read again. The medium's own changes are put into the list
/// (Added, Removed) with the directory's times taken right after them, which
/// the list trusts from then on: our own changes never make it be read again.
///
/// Times of a list just read that were not settled (StampSettled) may hide a
/// change by another process in the same clock tick. Such a list answers
/// within that tick; the first lookup after the tick has moved on reads the
/// directory once more, unless a change of ours came first (what that still
/// misses is told at Changed in name_index.cc).
class NameIndexCache {
 public:
  enum class Lookup {
    kFound,    ///< The directory holds a matching name.
    kAbsent,   ///< It holds none (as of its current status).
    kUnknown,  ///< No valid list: the directory must be read.
  };
  /// The coarse real-time clock; replaceable in tests.
  using Clock = std::function<timespec()>;

  /// At most `max_directories` lists are kept, of at most `max_names` names
  /// together; the list read last is kept whatever its size, and older ones
  /// make room for it.
  explicit NameIndexCache(size_t max_directories = 8, Clock clock = nullptr,
                          size_t max_names = 200000);

  /// Looks `want` up in the list of the directory whose current status is
  /// `dir`; *name gets the pick when kFound.
  Lookup Find(const struct stat& dir, const std::string& want,
              std::string* name);

  /// Reads the directory open for reading as `fd` (closed here), keeps its
  /// list, and answers `want` from what it read. kUnknown when it cannot be
  /// read or is not the directory `dir` (it was replaced since that status
  /// was taken).
  Lookup Load(int fd, const struct stat& dir, const std::string& want,
              std::string* name);

  /// True when the directory with status `dir` has a list in use, so that a
  /// change to it is worth telling (Added, Removed).
  bool Watches(const struct stat& dir);

  /// Tells that we made the entry `name` in the directory whose list was
  /// valid against status `before`. The list takes the name and the
  /// directory's new status, read through `at` and `path` as fstatat() does
  /// (path "" reads `at` itself); without a valid list nothing is kept.
  void Added(const struct stat& before, int at, const std::string& path,
             const std::string& name);
  /// Tells that we took the entry `name` (as spelled on disk) out of the
  /// directory; as Added otherwise.
  void Removed(const struct stat& before, int at, const std::string& path,
               const std::string& name);

  /// Drops the list of the directory with status `dir`, if any.
  void Forget(const struct stat& dir);

  /// Number of lists kept.
  size_t size() const { return lists_.size(); }

 private:
  struct Stamp {
    dev_t device = 0;
    ino_t inode = 0;
    timespec mtime{};
    timespec ctime{};
  };
  // Hash and equality of names folded to capitals, so that every name that
  // folds equal to a wanted one is in one probe's range.
  struct FoldHash {
    size_t operator()(const std::string& name) const;
  };
  struct FoldEqual {
    bool operator()(const std::string& a, const std::string& b) const;
  };
  using Names = std::unordered_multiset<std::string, FoldHash, FoldEqual>;
  struct List {
    Stamp stamp;  // the directory as the list last saw it
    Names names;
    // False while the times of the list just read may hide another
    // process's change made in the tick `tick`: it answers only until the
    // clock leaves that tick, or until a change of ours gives it new times.
    bool settled = true;
    timespec tick{};
    uint64_t used = 0;  // last use, for eviction
  };

  static Stamp StampOf(const struct stat& st);
  static bool SameDirectory(const Stamp& a, const Stamp& b);
  static bool SameStamp(const Stamp& a, const Stamp& b);
  timespec Now() const;
  // Status through fstatat with the clock read around it: -1 when it fails,
  // 1 when both change times are settled, else 0; *tick is the clock before.
  int SettledStatus(int at, const std::string& path, struct stat* st,
                    timespec* tick) const;
  List* Valid(const struct stat& dir);
  List* Usable(const struct stat& dir);
  void Keep(const Stamp& stamp, Names names, bool settled,
            const timespec& tick);
  void Changed(const struct stat& before, int at, const std::string& path,
               const std::string& name, bool added);

  size_t max_directories_;
  size_t max_names_;
  Clock clock_;
  uint64_t uses_ = 0;
  std::vector<List> lists_;
};

}  // namespace host::drives
