// Remembered name lists of host directories, so that case-insensitive
// lookups of names that are not spelled as on disk need not read a directory
// again while it has not changed.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <cstddef>
#include <cstdint>
#include <string>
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
  explicit NamePicker(const std::string& want);
  /// Considers one name of the directory.
  void Offer(const std::string& name);
  /// True when a name was found; *name is then the pick.
  bool Result(std::string* name) const;

 private:
  std::string want_;
  std::string upper_;
  std::string best_;       // smallest fold-equal name seen
  bool found_ = false;     // best_ is set
  bool exact_ = false;     // want itself was offered
  bool capitals_ = false;  // upper_ was offered
};

/// The remembered name lists of a few directories, each tied to the
/// directory's identity and change times. A list is used only while a status
/// of the directory shows the same device, inode, modification and change
/// times (nanoseconds) as when it was read, and only when those times were
/// settled then (StampSettled), so a change by any process makes it be read
/// again. Memory is bounded: at most `max_directories` lists of at most
/// `max_names` names; a larger directory is read for every lookup.
class NameIndexCache {
 public:
  enum class Lookup {
    kFound,    ///< The directory holds a matching name.
    kAbsent,   ///< It holds none (as of its current status).
    kUnknown,  ///< No valid list: the directory must be read.
  };

  explicit NameIndexCache(size_t max_directories = 8, size_t max_names = 8192);

  /// Looks `want` up in the list of the directory whose current status is
  /// `dir`; *name gets the pick when kFound.
  Lookup Find(const struct stat& dir, const std::string& want,
              std::string* name);

  /// Reads the directory open for reading as `fd` (closed here), keeps its
  /// list when it is small enough, and answers `want` from what it read.
  /// kUnknown when it cannot be read or is not the directory `dir` (it was
  /// replaced since that status was taken).
  Lookup Load(int fd, const struct stat& dir, const std::string& want,
              std::string* name);

  /// Tells that we made the entry `name` in the directory whose list answered
  /// kAbsent against status `before`. The list takes the name and the
  /// directory's new status, read through `at` and `path` as fstatat() does
  /// (path "" reads `at` itself); without a valid list nothing is kept.
  void Added(const struct stat& before, int at, const std::string& path,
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
  struct List {
    Stamp stamp;                     // the directory when it was read
    std::vector<std::string> names;  // sorted by NameBefore
    uint64_t used = 0;               // last use, for eviction
  };

  static Stamp StampOf(const struct stat& st);
  static bool SameDirectory(const Stamp& a, const Stamp& b);
  static bool SameStamp(const Stamp& a, const Stamp& b);
  List* Valid(const struct stat& dir);
  void Keep(const Stamp& stamp, std::vector<std::string> names);

  size_t max_directories_;
  size_t max_names_;
  uint64_t clock_ = 0;
  std::vector<List> lists_;
};

}  // namespace host::drives
