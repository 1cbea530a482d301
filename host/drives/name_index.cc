// SPDX-License-Identifier: GPL-3.0-or-later
// Remembered name lists of host directories for case-insensitive lookups.
#include "host/drives/name_index.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "host/text/ascii.h"

namespace host::drives {
namespace {

bool Before(const timespec& a, const timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec < b.tv_sec : a.tv_nsec < b.tv_nsec;
}

bool Equal(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The coarse clock moves in ticks, as file times commonly do on Linux. A finer clock would run
// ahead of the stamps and make a fresh one look old.
timespec CoarseNow() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return now;
}

}  // namespace

// Names that differ only in case are ordered by bytes, so README.TXT comes before Readme.txt and
// just identical strings tie. Sorted lists and the binary searches on them both depend on this
// order.
bool NameBefore(const std::string& a, const std::string& b) {
  int order = text::CompareIgnoringCase(a, b);
  return order != 0 ? order < 0 : a < b;
}

// A stamp is settled when a later change would get a different one. With the clock at 100.004 on
// both reads, a stamp of 100.000 is settled, while 100.004 is not, since another change in the
// same tick would look the same. A stamp of 100.006 is ahead of a clock that stood still and
// counts as settled; had the clock moved to 100.008 meanwhile, it might belong to a tick in
// between.
bool StampSettled(const timespec& stamp, const timespec& tick_before,
                  const timespec& tick_after) {
  if (Before(stamp, tick_before)) return true;
  return Before(tick_before, stamp) && Equal(tick_before, tick_after);
}

void NamePicker::Offer(std::string_view name) {
  if (!text::EqualIgnoringCase(name, want_)) return;
  if (name == want_) exact_ = true;
  // Folding equal to want, it is want in capitals when it holds no a to z.
  if (std::none_of(name.begin(), name.end(),
                   [](char c) { return c >= 'a' && c <= 'z'; }))
    capitals_ = true;
  if (!found_ || name < best_) best_.assign(name);
  found_ = true;
}

bool NamePicker::Result(std::string* name) const {
  if (!found_) return false;
  if (exact_)
    name->assign(want_);
  else if (capitals_)
    *name = text::AsciiUpper(want_);
  else
    *name = best_;
  return true;
}

NameIndexCache::NameIndexCache(size_t max_directories, Clock clock,
                               size_t max_names)
    : max_directories_(max_directories),
      max_names_(max_names),
      clock_(std::move(clock)) {}

size_t NameIndexCache::FoldHash::operator()(const std::string& name) const {
  uint64_t h = 14695981039346656037u;  // FNV-1a over the folded bytes
  for (char c : name) {
    h ^= static_cast<unsigned char>(text::AsciiUpper(c));
    h *= 1099511628211u;
  }
  return static_cast<size_t>(h);
}

bool NameIndexCache::FoldEqual::operator()(const std::string& a,
                                           const std::string& b) const {
  return text::EqualIgnoringCase(a, b);
}

NameIndexCache::Stamp NameIndexCache::StampOf(const struct stat& st) {
  return {st.st_dev, st.st_ino, st.st_mtim, st.st_ctim};
}

bool NameIndexCache::SameDirectory(const Stamp& a, const Stamp& b) {
  return a.device == b.device && a.inode == b.inode;
}

bool NameIndexCache::SameStamp(const Stamp& a, const Stamp& b) {
  return SameDirectory(a, b) && Equal(a.mtime, b.mtime) &&
         Equal(a.ctime, b.ctime);
}

timespec NameIndexCache::Now() const { return clock_ ? clock_() : CoarseNow(); }

int NameIndexCache::SettledStatus(int at, const std::string& path,
                                  struct stat* st, timespec* tick) const {
  timespec before = Now();
  if (::fstatat(at, path.c_str(), st, path.empty() ? AT_EMPTY_PATH : 0) != 0)
    return -1;
  timespec after = Now();
  *tick = before;
  return StampSettled(st->st_mtim, before, after) &&
         StampSettled(st->st_ctim, before, after);
}

// The pointer leads into lists_ and holds only until a list is added or erased. A list whose times
// no longer match is dropped on the spot.
NameIndexCache::List* NameIndexCache::Valid(const struct stat& dir) {
  Stamp now = StampOf(dir);
  for (size_t i = 0; i < lists_.size(); ++i) {
    if (!SameDirectory(lists_[i].stamp, now)) continue;
    if (SameStamp(lists_[i].stamp, now)) return &lists_[i];
    lists_.erase(lists_.begin() + static_cast<ptrdiff_t>(i));  // changed since
    return nullptr;
  }
  return nullptr;
}

// A valid list that may still answer: settled, or unsettled within its tick.
NameIndexCache::List* NameIndexCache::Usable(const struct stat& dir) {
  List* list = Valid(dir);
  if (list && !list->settled && !Equal(Now(), list->tick)) {
    Forget(dir);
    return nullptr;
  }
  return list;
}

void NameIndexCache::Keep(const Stamp& stamp, Names names, bool settled,
                          const timespec& tick) {
  for (List& list : lists_) {
    if (SameDirectory(list.stamp, stamp)) {
      list = {stamp, std::move(names), settled, tick, ++uses_};
      return;
    }
  }
  // Room for the new list: the lists used longest ago go first.
  size_t total = names.size();
  for (const List& list : lists_) total += list.names.size();
  while (!lists_.empty() &&
         (lists_.size() >= max_directories_ || total > max_names_)) {
    auto oldest = std::min_element(
        lists_.begin(), lists_.end(),
        [](const List& a, const List& b) { return a.used < b.used; });
    total -= oldest->names.size();
    lists_.erase(oldest);
  }
  lists_.push_back({stamp, std::move(names), settled, tick, ++uses_});
}

NameIndexCache::Lookup NameIndexCache::Find(const struct stat& dir,
                                            const std::string& want,
                                            std::string* name) {
  List* list = Usable(dir);
  if (!list) return Lookup::kUnknown;
  list->used = ++uses_;
  auto range = list->names.equal_range(want);
  NamePicker picker(want);
  for (auto it = range.first; it != range.second; ++it) picker.Offer(*it);
  return picker.Result(name) ? Lookup::kFound : Lookup::kAbsent;
}

NameIndexCache::Lookup NameIndexCache::Load(int fd, const struct stat& dir,
                                            const std::string& want,
                                            std::string* name) {
  struct stat st;
  timespec tick;
  int settled = SettledStatus(fd, "", &st, &tick);
  if (settled < 0 || !SameDirectory(StampOf(st), StampOf(dir))) {
    ::close(fd);
    return Lookup::kUnknown;
  }
  DIR* handle = ::fdopendir(fd);
  if (!handle) {
    ::close(fd);
    return Lookup::kUnknown;
  }
  // The list is read after the status, so a change made meanwhile either
  // shows in it or alters the times it is kept with.
  NamePicker picker(want);
  Names names;
  while (dirent* e = ::readdir(handle)) {
    std::string entry = e->d_name;
    if (entry == "." || entry == "..") continue;
    picker.Offer(entry);
    names.insert(std::move(entry));
  }
  ::closedir(handle);
  Keep(StampOf(st), std::move(names), settled > 0, tick);
  return picker.Result(name) ? Lookup::kFound : Lookup::kAbsent;
}

bool NameIndexCache::Watches(const struct stat& dir) {
  return Usable(dir) != nullptr;
}

void NameIndexCache::Added(const struct stat& before, int at,
                           const std::string& path, const std::string& name) {
  Changed(before, at, path, name, true);
}

void NameIndexCache::Removed(const struct stat& before, int at,
                             const std::string& path, const std::string& name) {
  Changed(before, at, path, name, false);
}

void NameIndexCache::Changed(const struct stat& before, int at,
                             const std::string& path, const std::string& name,
                             bool added) {
  List* list = Usable(before);
  if (!list) return;
  struct stat after;
  // Another process may change the directory between our lookup and our
  // change; like a lookup made just before the change, the list misses that.
  if (::fstatat(at, path.c_str(), &after, path.empty() ? AT_EMPTY_PATH : 0) !=
          0 ||
      !SameDirectory(StampOf(after), list->stamp)) {
    Forget(before);
    return;
  }
  auto range = list->names.equal_range(name);
  auto it = std::find(range.first, range.second, name);
  if (added && it == range.second) list->names.insert(name);
  if (!added && it != range.second) list->names.erase(it);
  // The status taken after our own change is the one the list trusts from
  // now on, settled or not: only a status that differs from it tells of a
  // change by someone else. Reading the list again whenever our change fell
  // in the current clock tick would read a directory we fill once every few
  // files.
  //
  // What this misses: another process's change in the same tick right after
  // ours (or between our reading of the list and our first change in that
  // tick), on a file system that stamps every change with the coarse tick
  // even after a status call has looked at it. File systems that stamp a
  // change following a status call with a fine time (ext4, XFS, Btrfs and
  // tmpfs on current kernels) show it. That is acceptable: a lookup made
  // without any list at the same moment would miss that change as well, a
  // name found in the list is checked on disk before it is used, and a name
  // the list wrongly thinks absent is made exclusively, so no file is
  // overwritten (at worst a new name beside one that differs only in case).
  list->stamp = StampOf(after);
  list->settled = true;
  list->used = ++uses_;
}

// Compares device and inode but not the times, so an outdated list goes too. Keep holds one list
// per directory, so the first match is enough.
void NameIndexCache::Forget(const struct stat& dir) {
  Stamp stamp = StampOf(dir);
  for (size_t i = 0; i < lists_.size(); ++i) {
    if (SameDirectory(lists_[i].stamp, stamp)) {
      lists_.erase(lists_.begin() + static_cast<ptrdiff_t>(i));
      return;
    }
  }
}

}  // namespace host::drives
