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

// Status through fstatat with the clock read around it: -1 when it fails, 1
// when both change times are settled, else 0.
int SettledStatus(int at, const std::string& path, struct stat* st) {
  timespec before = CoarseNow();
  if (::fstatat(at, path.c_str(), st, path.empty() ? AT_EMPTY_PATH : 0) != 0)
    return -1;
  timespec after = CoarseNow();
  return StampSettled(st->st_mtim, before, after) &&
         StampSettled(st->st_ctim, before, after);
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

NamePicker::NamePicker(const std::string& want)
    : want_(want), upper_(text::AsciiUpper(want)) {}

void NamePicker::Offer(const std::string& name) {
  if (!text::EqualIgnoringCase(name, want_)) return;
  if (name == want_) exact_ = true;
  if (name == upper_) capitals_ = true;
  if (!found_ || name < best_) best_ = name;
  found_ = true;
}

// The answer does not depend on the order of the offers. For readme.txt with Readme.txt and
// README.txt offered, neither the exact nor the all-capitals spelling exists, so the smallest by
// bytes, README.txt, wins. Without a match *name is left alone.
bool NamePicker::Result(std::string* name) const {
  if (!found_) return false;
  *name = exact_ ? want_ : capitals_ ? upper_ : best_;
  return true;
}

NameIndexCache::NameIndexCache(size_t max_directories, size_t max_names)
    : max_directories_(max_directories), max_names_(max_names) {}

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

// The names must come sorted by NameBefore, as Find searches them by halves. clock_ counts uses
// and is no time of day; the list with the lowest count makes way when the cache is full.
void NameIndexCache::Keep(const Stamp& stamp, std::vector<std::string> names) {
  for (List& list : lists_) {
    if (SameDirectory(list.stamp, stamp)) {
      list.stamp = stamp;
      list.names = std::move(names);
      list.used = ++clock_;
      return;
    }
  }
  if (lists_.size() >= max_directories_) {
    auto oldest = std::min_element(
        lists_.begin(), lists_.end(),
        [](const List& a, const List& b) { return a.used < b.used; });
    lists_.erase(oldest);
  }
  lists_.push_back({stamp, std::move(names), ++clock_});
}

NameIndexCache::Lookup NameIndexCache::Find(const struct stat& dir,
                                            const std::string& want,
                                            std::string* name) {
  List* list = Valid(dir);
  if (!list) return Lookup::kUnknown;
  list->used = ++clock_;
  // Names that fold equal to want sit together, in byte order.
  auto range = std::equal_range(list->names.begin(), list->names.end(), want,
                                [](const std::string& a, const std::string& b) {
                                  return !text::EqualIgnoringCase(a, b) &&
                                         NameBefore(a, b);
                                });
  NamePicker picker(want);
  for (auto it = range.first; it != range.second; ++it) picker.Offer(*it);
  return picker.Result(name) ? Lookup::kFound : Lookup::kAbsent;
}

// Takes over fd and closes it on every path, through closedir once fdopendir has succeeded. The
// answer comes from the entries just read, whether or not the list can be kept.
NameIndexCache::Lookup NameIndexCache::Load(int fd, const struct stat& dir,
                                            const std::string& want,
                                            std::string* name) {
  struct stat st;
  int settled = SettledStatus(fd, "", &st);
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
  std::vector<std::string> names;
  bool keep = settled > 0;
  while (dirent* e = ::readdir(handle)) {
    std::string entry = e->d_name;
    if (entry == "." || entry == "..") continue;
    picker.Offer(entry);
    if (!keep) continue;
    if (names.size() >= max_names_) {
      // Too many names to remember, but reading goes on, because a better spelling of the wanted
      // name may still follow.
      keep = false;
      names = {};
      continue;
    }
    names.push_back(std::move(entry));
  }
  ::closedir(handle);
  if (keep) {
    std::sort(names.begin(), names.end(), NameBefore);
    Keep(StampOf(st), std::move(names));
  } else {
    Forget(st);
  }
  return picker.Result(name) ? Lookup::kFound : Lookup::kAbsent;
}

// Carries a list over a change made by this program, which would otherwise outdate it: before must
// match the kept stamp, and the list then takes the status read after the change. If that status
// is not settled, the list is dropped instead.
void NameIndexCache::Added(const struct stat& before, int at,
                           const std::string& path, const std::string& name) {
  List* list = Valid(before);
  if (!list) return;
  struct stat after;
  // Another process may change the directory between our lookup and our
  // write; like a lookup made just before the write, the list misses that.
  if (SettledStatus(at, path, &after) <= 0 ||
      !SameDirectory(StampOf(after), list->stamp) ||
      list->names.size() >= max_names_) {
    Forget(before);
    return;
  }
  auto it = std::lower_bound(list->names.begin(), list->names.end(), name,
                             NameBefore);
  if (it == list->names.end() || *it != name) list->names.insert(it, name);
  list->stamp = StampOf(after);
  list->used = ++clock_;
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
