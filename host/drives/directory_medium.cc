// SPDX-License-Identifier: GPL-3.0-or-later
// Host directories as media: contained lookups, the name lists of searched
// directories, and the file calls on host files. The file is a little over
// the usual size on purpose: the three lookup routes and the calls that make
// a name through the parent a lookup found share one private Resolved record,
// which is best read next to both.
#include "host/drives/directory_medium.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/openat2.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "host/drives/name_index.h"
#include "host/text/ascii.h"

namespace host::drives {
namespace {

// An owned host descriptor.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~UniqueFd() { reset(); }
  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// Opens rel below the directory dirfd in one call that fails rather than
// leave it: no absolute path or link, no ".." above dirfd, no /proc magic
// links. -1 with errno set on failure.
int OpenBeneath(int dirfd, const std::string& rel, int flags) {
  open_how how{};
  how.flags = static_cast<uint64_t>(flags);
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  return static_cast<int>(
      ::syscall(SYS_openat2, dirfd, rel.c_str(), &how, sizeof how));
}

// Appends "/" and each of parts[from, to) to *path.
void AppendParts(const MediumPath& parts, size_t from, size_t to,
                 std::string* path) {
  size_t size = path->size();
  for (size_t i = from; i < to; ++i) size += 1 + parts[i].size();
  path->reserve(size);
  for (size_t i = from; i < to; ++i) {
    *path += '/';
    *path += parts[i];
  }
}

// parts[0, n) joined with "/".
std::string JoinParts(const MediumPath& parts, size_t n) {
  std::string rel;
  if (n == 0) return rel;
  rel = parts[0];
  AppendParts(parts, 1, n, &rel);
  return rel;
}

bool IsWithin(const std::string& root, const std::string& path) {
  if (path.compare(0, root.size(), root) != 0) return false;
  return path.size() == root.size() || root == "/" || path[root.size()] == '/';
}

std::string RealPath(const std::string& path) {
  char buffer[PATH_MAX];
  return ::realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

// The same directory with the same modification and change times.
bool SameStatus(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
         a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Reads open without waiting, so that a FIFO with no writer cannot hold the
// caller up; WrapReadable then takes only regular files.
constexpr int kOpenReadFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;

// Takes a descriptor from kOpenReadFlags as a file when it is a regular file
// (a DOS medium holds no FIFOs or devices); closes it otherwise.
int WrapReadable(int fd, std::unique_ptr<File>* file) {
  struct stat st;
  // O_NONBLOCK does nothing to reads of a regular file, so it stays set.
  int rc = ::fstat(fd, &st) != 0  ? errno
           : S_ISDIR(st.st_mode)  ? EISDIR
           : !S_ISREG(st.st_mode) ? EINVAL
                                  : 0;
  if (rc != 0) {
    ::close(fd);
    return rc;
  }
  *file = WrapOpenedHostFile(fd, st.st_size);
  return 0;
}

// A path looked up on the medium.
struct Resolved {
  MediumPath parts;        // from the root; found ones spelled as on the medium
  std::string given_last;  // the last component as the caller spelled it
  size_t found = 0;        // leading parts that exist
  int missing =
      0;  // why parts[found] was not found: ENOENT, ENOTDIR, EACCES, EIO
  FileStatus status;  // of the deepest found part (the root when found is 0)
  unsigned mode = 0;  // its st_mode
  std::string host;   // host path of all parts
  // When every part but the last was found: the parent directory of the last
  // part, for making it there and noting that we did.
  int parent_at = AT_FDCWD;  // descriptor of the parent, else AT_FDCWD
  std::shared_ptr<UniqueFd> parent_owner;  // parent_at when not the root's
  bool parent_listed =
      false;  // the last part is missing from the parent's current list
  struct stat parent_st {};  // the parent's status when looked up

  bool exists() const { return found == parts.size(); }
  // Zero when the path's parent directory exists, so the last part can be made.
  int ParentError() const {
    if (parts.empty()) return EEXIST;
    if (exists() || (found + 1 == parts.size() && missing == ENOENT)) return 0;
    return missing == EACCES ? EACCES : (missing ? missing : ENOENT);
  }
  // The error of a call that needs the path to exist.
  int NotFound() const {
    return missing == ENOTDIR || missing == EIO ? missing : ENOENT;
  }
};

}  // namespace

struct DirectoryMedium::Impl {
  std::string label;
  std::string root;               // real path of the directory
  UniqueFd root_fd;               // O_PATH descriptor of root
  bool kernel_resolution = true;  // openat2 is there and may be used
  bool xattr_at = true;  // attributes may be asked at a directory descriptor
  NameIndexCache names;
  // The directory that held the last path found through its parent, kept
  // open for the next file in it (a copy makes one file after the other in
  // the same directory).
  MediumPath kept_as;  // its path, spelled as on disk
  std::shared_ptr<UniqueFd> kept;
  struct stat kept_st {};  // its status when last used
  std::shared_ptr<UniqueFd> KeptDirectory(const MediumPath& parts, size_t n,
                                          struct stat* st);
  // The last Locate of a missing path, for the call right after it.
  MediumPath located_as;  // the path as the caller spelled it
  std::unique_ptr<Resolved> located;
  // Takes the kept resolution when it is of `path` and still true; every
  // other call drops it.
  std::unique_ptr<Resolved> TakeLocated(const MediumPath& path);

  // How a lookup begins.
  enum class Start {
    kWhole,   // the whole path as spelled, in one call
    kParent,  // the parent as spelled in one call, the last part by name list
  };
  int Resolve(const MediumPath& path, Resolved* r, Start start = Start::kWhole);
  int ResolveMove(const MediumPath& from, const MediumPath& to, Resolved* a,
                  Resolved* b);
  int LookupHost(Resolved* r, Start start);
  bool LookupLastBeneath(Resolved* r);
  int WalkHost(Resolved* r);
  void FillHost(Resolved* r, const struct stat& st);
  void FillHost(Resolved* r, const struct stat& st, std::string host,
                size_t spelled);
  int OpenHostBeneath(const std::vector<std::string>& parts, size_t n,
                      int flags);
  int FindHostEntry(int at, const std::string& dir, const struct stat& dir_st,
                    const std::string& want, std::string* name, struct stat* st,
                    bool* listed);
  void NoteMade(const Resolved& r);
  bool WatchDirectory(const std::string& dir, struct stat* st);
  void NoteMoved(const std::string& dir, const struct stat& before,
                 const std::string& gone, const std::string& made);
  bool Contained(const std::string& link_path, struct stat* st);
  int ListHost(const Resolved& r, std::vector<DirEntry>* entries);
};

std::unique_ptr<Resolved> DirectoryMedium::Impl::TakeLocated(
    const MediumPath& path) {
  std::unique_ptr<Resolved> r = std::move(located);
  if (!r || located_as != path) return nullptr;
  // The parent as it was then, and its name list still in use: nothing has
  // been made or taken away in it since.
  struct stat st;
  if (::fstat(r->parent_at, &st) != 0 || !SameStatus(st, r->parent_st) ||
      !names.Watches(st))
    return nullptr;
  return r;
}

// The kept directory when it is parts[0, n) and nobody but us has changed it
// since it was opened below the root: its times are those it had when last
// used, or those its name list took with our own last change. A change by
// anyone else (which a rename of the directory itself is) makes it be opened
// again. A directory above it that another process renames meanwhile is not
// seen, as with any descriptor a copy keeps for its target directory; our
// own renames drop it.
std::shared_ptr<UniqueFd> DirectoryMedium::Impl::KeptDirectory(
    const MediumPath& parts, size_t n, struct stat* st) {
  if (!kept || kept_as.size() != n ||
      !std::equal(kept_as.begin(), kept_as.end(), parts.begin()))
    return nullptr;
  if (::fstat(kept->get(), st) != 0 || st->st_nlink == 0 ||
      !(SameStatus(*st, kept_st) || names.Watches(*st))) {
    kept.reset();
    return nullptr;
  }
  kept_st = *st;
  return kept;
}

int DirectoryMedium::Impl::Resolve(const MediumPath& path, Resolved* r,
                                   Start start) {
  r->parts = path;
  r->given_last = path.empty() ? std::string() : path.back();
  return LookupHost(r, start);
}

bool DirectoryMedium::Impl::Contained(const std::string& link_path,
                                      struct stat* st) {
  std::string target = RealPath(link_path);
  if (target.empty() || !IsWithin(root, target)) return false;
  return ::stat(target.c_str(), st) == 0;
}

int DirectoryMedium::Impl::OpenHostBeneath(
    const std::vector<std::string>& parts, size_t n, int flags) {
  if (!kernel_resolution || root_fd.get() < 0) {
    errno = ENOSYS;
    return -1;
  }
  for (size_t i = 0; i < n; ++i) {
    if (HasWildcard(parts[i])) {  // never a name on a DOS medium
      errno = ENOENT;
      return -1;
    }
  }
  int fd = OpenBeneath(root_fd.get(), JoinParts(parts, n), flags);
  if (fd < 0 && (errno == ENOSYS || errno == EPERM || errno == E2BIG)) {
    kernel_resolution =
        false;  // an old kernel, or a filter that refuses the call
    errno = ENOSYS;
  }
  return fd;
}

int DirectoryMedium::Impl::FindHostEntry(int at, const std::string& dir,
                                         const struct stat& dir_st,
                                         const std::string& want,
                                         std::string* name, struct stat* st,
                                         bool* listed) {
  *listed = false;
  if (HasWildcard(want)) return ENOENT;
  // Entries are reached through `at` by name, or by host path without one.
  std::string path;
  auto lstat_entry = [&](const std::string& n) {
    if (at != AT_FDCWD)
      return ::fstatat(at, n.c_str(), st, AT_SYMLINK_NOFOLLOW) == 0;
    path.assign(dir).append(1, '/').append(n);
    return ::lstat(path.c_str(), st) == 0;
  };
  std::string& found = *name;  // set only when the entry is found
  NameIndexCache::Lookup lookup = names.Find(dir_st, want, &found);
  if (lookup == NameIndexCache::Lookup::kFound && !lstat_entry(found)) {
    names.Forget(dir_st);
    lookup = NameIndexCache::Lookup::kUnknown;
  }
  if (lookup == NameIndexCache::Lookup::kUnknown) {
    // The exact spelling, then the all-capitals one (the smallest of the
    // case variants, as the list would pick), before reading the directory.
    std::string upper = text::AsciiUpper(want);
    if (lstat_entry(want)) {
      found = want;
      lookup = NameIndexCache::Lookup::kFound;
    } else if (upper != want && lstat_entry(upper)) {
      found = upper;
      lookup = NameIndexCache::Lookup::kFound;
    } else {
      int fd = ::openat(at, at == AT_FDCWD ? dir.c_str() : ".",
                        O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (fd < 0) return ENOENT;
      lookup = names.Load(fd, dir_st, want, &found);
      if (lookup == NameIndexCache::Lookup::kFound && !lstat_entry(found))
        return ENOENT;
    }
  }
  if (lookup != NameIndexCache::Lookup::kFound) {
    *listed = lookup == NameIndexCache::Lookup::kAbsent;
    return ENOENT;
  }
  if (S_ISLNK(st->st_mode) && !Contained(dir + "/" + found, st)) return EACCES;
  return 0;
}

void DirectoryMedium::Impl::FillHost(Resolved* r, const struct stat& st) {
  FillHost(r, st, root, 0);
}

// Fills r from the status st of its deepest found part; `host` is the host
// path of parts[0, spelled), to which the other parts are added.
void DirectoryMedium::Impl::FillHost(Resolved* r, const struct stat& st,
                                     std::string host, size_t spelled) {
  AppendParts(r->parts, spelled, r->parts.size(), &host);
  r->host = std::move(host);
  r->mode = st.st_mode;
  r->status.directory = S_ISDIR(st.st_mode);
  r->status.size = r->status.directory ? 0 : st.st_size;
  r->status.mtime = st.st_mtime;
  r->status.device = st.st_dev;
  r->status.inode = st.st_ino;
  r->status.changed_ns =
      static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
}

int DirectoryMedium::Impl::LookupHost(Resolved* r, Start start) {
  size_t n = r->parts.size();
  if (n > 0 && start == Start::kWhole) {
    // A path spelled as on the medium needs no search.
    UniqueFd fd(OpenHostBeneath(r->parts, n, O_PATH | O_CLOEXEC));
    struct stat st;
    if (fd.get() >= 0 && ::fstat(fd.get(), &st) == 0) {
      r->found = n;
      FillHost(r, st);
      return 0;
    }
    if (fd.get() < 0 && errno != ENOENT) return WalkHost(r);
  }
  if (n > 0 && LookupLastBeneath(r)) return 0;
  return WalkHost(r);
}

// The parent as spelled, in one call, then the last part through the
// parent's name list. False (and r unchanged) when the parent cannot be
// reached that way; the walk then decides.
bool DirectoryMedium::Impl::LookupLastBeneath(Resolved* r) {
  size_t n = r->parts.size();
  std::shared_ptr<UniqueFd> owner;
  int at = root_fd.get();
  struct stat dir_st;
  if (n > 1) {
    owner = KeptDirectory(r->parts, n - 1, &dir_st);
    if (!owner) {
      owner = std::make_shared<UniqueFd>(
          OpenHostBeneath(r->parts, n - 1, O_PATH | O_DIRECTORY | O_CLOEXEC));
      if (owner->get() < 0 || ::fstat(owner->get(), &dir_st) != 0 ||
          !S_ISDIR(dir_st.st_mode))
        return false;
      kept_as.assign(r->parts.begin(), r->parts.begin() + (n - 1));
      kept = owner;
      kept_st = dir_st;
    }
    at = owner->get();
  } else if (!kernel_resolution || at < 0 || ::fstat(at, &dir_st) != 0 ||
             !S_ISDIR(dir_st.st_mode)) {
    return false;
  }
  std::string dir = root;
  AppendParts(r->parts, 0, n - 1, &dir);
  std::string name;
  struct stat st;
  bool listed = false;
  int rc = FindHostEntry(at, dir, dir_st, r->parts[n - 1], &name, &st, &listed);
  r->parent_at = at;
  r->parent_owner = std::move(owner);
  r->parent_st = dir_st;
  if (rc == 0) {
    r->parts[n - 1].swap(name);
    r->found = n;
    FillHost(r, st, std::move(dir), n - 1);
    return true;
  }
  r->found = n - 1;
  r->missing = rc;
  r->parent_listed = listed;
  FillHost(r, dir_st, std::move(dir), n - 1);
  return true;
}

// One component after the other from the root, by host path.
int DirectoryMedium::Impl::WalkHost(Resolved* r) {
  struct stat st;
  if (::stat(root.c_str(), &st) != 0) return errno;
  std::string host = root;
  bool listed = false;
  struct stat parent_st = st;
  for (size_t i = 0; i < r->parts.size(); ++i) {
    if (!S_ISDIR(st.st_mode)) {
      r->missing = ENOTDIR;
      break;
    }
    std::string name;
    struct stat next;
    parent_st = st;
    int rc =
        FindHostEntry(AT_FDCWD, host, st, r->parts[i], &name, &next, &listed);
    if (rc != 0) {
      r->missing = rc;
      break;
    }
    r->parts[i].swap(name);
    host += '/';
    host += r->parts[i];
    st = next;
    ++r->found;
  }
  FillHost(r, st, std::move(host), r->found);
  if (r->found + 1 == r->parts.size()) {
    r->parent_st = parent_st;
    r->parent_listed = listed;
  }
  return 0;
}

// After we made the last part of r in its parent: the parent's name list,
// when it answered for this path, takes the new name.
void DirectoryMedium::Impl::NoteMade(const Resolved& r) {
  if (!r.parent_listed) return;
  std::string parent;
  if (r.parent_at == AT_FDCWD)
    parent = r.host.substr(0, r.host.find_last_of('/'));
  names.Added(r.parent_st, r.parent_at, parent, r.given_last);
}

// Before a change of ours to the host directory dir: true with its status
// when it has a name list in use, which the change is then put into.
bool DirectoryMedium::Impl::WatchDirectory(const std::string& dir,
                                           struct stat* st) {
  return names.size() > 0 && ::stat(dir.c_str(), st) == 0 && names.Watches(*st);
}

// After a change of ours to the watched directory dir (status `before`):
// the entry `gone` left it, `made` came into it (either may be empty).
void DirectoryMedium::Impl::NoteMoved(const std::string& dir,
                                      const struct stat& before,
                                      const std::string& gone,
                                      const std::string& made) {
  struct stat now = before;
  if (!gone.empty()) {
    names.Removed(before, AT_FDCWD, dir, gone);
    if (made.empty() || ::stat(dir.c_str(), &now) != 0) return;
  }
  if (!made.empty()) names.Added(now, AT_FDCWD, dir, made);
}

int DirectoryMedium::Impl::ListHost(const Resolved& r,
                                    std::vector<DirEntry>* entries) {
  int fd = ::open(r.host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  DIR* handle = ::fdopendir(fd);
  if (!handle) {
    int rc = errno;
    ::close(fd);
    return rc;
  }
  while (dirent* e = ::readdir(handle)) {
    std::string name = e->d_name;
    // Names a DOS path cannot spell are left out.
    if (name == "." || name == ".." || name.find('\\') != std::string::npos ||
        HasWildcard(name))
      continue;
    struct stat st;
    if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISLNK(st.st_mode) && !Contained(r.host + "/" + name, &st)) continue;
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) continue;
    DirEntry entry;
    entry.status.directory = S_ISDIR(st.st_mode);
    entry.status.attributes = HostAttributesAt(
        fd, e->d_name, r.host, entry.status.directory, st.st_mode, &xattr_at);
    entry.name = std::move(name);
    entry.status.size = entry.status.directory ? 0 : st.st_size;
    entry.status.mtime = st.st_mtime;
    entries->push_back(std::move(entry));
  }
  ::closedir(handle);
  std::sort(entries->begin(), entries->end(),
            [](const DirEntry& a, const DirEntry& b) {
              return NameBefore(a.name, b.name);
            });
  if (!r.parts.empty()) {
    // A subdirectory starts with "." and "..", as on a FAT disk.
    std::vector<DirEntry> listed(2);
    listed[0].name.assign(1, '.');
    listed[1].name.assign(2, '.');
    std::string parent = r.host.substr(0, r.host.find_last_of('/'));
    if (HostStatus(r.host, &listed[0].status) ||
        HostStatus(parent, &listed[1].status))
      return EIO;
    listed.reserve(entries->size() + 2);
    for (DirEntry& e : *entries) listed.push_back(std::move(e));
    entries->swap(listed);
  }
  return 0;
}

DirectoryMedium::DirectoryMedium(std::unique_ptr<Impl> impl)
    : impl_(std::move(impl)) {}
DirectoryMedium::~DirectoryMedium() = default;

std::unique_ptr<DirectoryMedium> DirectoryMedium::Open(
    const std::string& host_path, const std::string& label, std::string* err) {
  return Open(host_path, label, Options(), err);
}

std::unique_ptr<DirectoryMedium> DirectoryMedium::Open(
    const std::string& host_path, const std::string& label,
    const Options& options, std::string* err) {
  struct stat st;
  if (::stat(host_path.c_str(), &st) != 0) {
    *err = host_path + ": " + strerror(errno);
    return nullptr;
  }
  if (!S_ISDIR(st.st_mode)) {
    *err = host_path + ": not a directory";
    return nullptr;
  }
  auto impl = std::make_unique<Impl>();
  impl->label = label;
  impl->kernel_resolution = options.kernel_resolution;
  impl->xattr_at = options.kernel_resolution;
  impl->root = RealPath(host_path);
  if (impl->root.empty()) {
    *err = host_path + ": " + strerror(errno);
    return nullptr;
  }
  impl->root_fd.reset(
      ::open(impl->root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  return std::unique_ptr<DirectoryMedium>(new DirectoryMedium(std::move(impl)));
}

bool DirectoryMedium::Label(std::string* label) {
  impl_->located.reset();
  *label = impl_->label;
  return true;
}

bool DirectoryMedium::FreeSpace(Allocation* allocation) {
  impl_->located.reset();
  struct statvfs vfs;
  if (::statvfs(impl_->root.c_str(), &vfs) != 0) return false;
  Allocation a;
  uint64_t unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
  if (unit >= 512 && unit % 512 == 0 && unit / 512 <= 128) {
    a.bytes_per_sector = 512;
    a.sectors_per_unit = static_cast<uint32_t>(unit / 512);
  } else {
    a.bytes_per_sector = static_cast<uint32_t>(std::min<uint64_t>(unit, 65536));
    a.sectors_per_unit = 1;
  }
  a.total_units =
      static_cast<uint32_t>(std::min<uint64_t>(vfs.f_blocks, UINT32_MAX));
  a.free_units =
      static_cast<uint32_t>(std::min<uint64_t>(vfs.f_bavail, UINT32_MAX));
  *allocation = a;
  return true;
}

Error DirectoryMedium::Lookup(MediumPath* path, FileStatus* status) {
  impl_->located.reset();
  Resolved r;
  if (int rc = impl_->Resolve(*path, &r)) return Error::FromSystem(rc);
  *path = r.parts;
  if (!r.exists()) return Error::FromSystem(r.NotFound());
  *status = r.status;
  status->attributes = HostAttributes(r.host, r.status.directory, r.mode);
  return Error::kNone;
}

Error DirectoryMedium::Locate(MediumPath* path, FileStatus* status,
                              std::string* host_path) {
  std::unique_ptr<Resolved> r = impl_->TakeLocated(*path);
  if (!r) {
    r = std::make_unique<Resolved>();
    // Where a file goes is mostly a name not there yet: the parent's name
    // list answers that without a lookup of the whole path first.
    if (int rc = impl_->Resolve(*path, r.get(), Impl::Start::kParent)) {
      host_path->clear();
      return Error::FromSystem(rc);
    }
  }
  *host_path = r->host;
  if (r->exists()) {
    *status = r->status;
    status->attributes = HostAttributes(r->host, r->status.directory, r->mode);
    *path = std::move(r->parts);
    return Error::kNone;
  }
  Error rc = Error::FromSystem(r->NotFound());
  // Only a path whose parent was found, and found as a directory of ours, is
  // kept: the call after this one makes the last part there.
  if (r->parent_listed && r->parent_at != AT_FDCWD &&
      r->found + 1 == r->parts.size()) {
    impl_->located_as.swap(*path);  // as the caller spelled it
    *path = r->parts;
    impl_->located = std::move(r);
  } else {
    *path = std::move(r->parts);
  }
  return rc;
}

bool DirectoryMedium::HostPath(const MediumPath& path, std::string* host_path) {
  impl_->located.reset();
  Resolved r;
  if (impl_->Resolve(path, &r) != 0) return false;
  *host_path = r.host;
  return true;
}

Error DirectoryMedium::OpenRead(const MediumPath& path,
                                std::unique_ptr<File>* file) {
  impl_->located.reset();
  Impl::Start start = Impl::Start::kWhole;
  if (!path.empty()) {
    // A path spelled as on the medium opens in one call.
    int fd = impl_->OpenHostBeneath(path, path.size(), kOpenReadFlags);
    if (fd >= 0) return Error::FromSystem(WrapReadable(fd, file));
    if (errno == ENOENT) start = Impl::Start::kParent;
  }
  Resolved r;
  if (int rc = impl_->Resolve(path, &r, start)) return Error::FromSystem(rc);
  if (!r.exists()) return Error::FromSystem(r.NotFound());
  if (r.status.directory) return Error::kIsADirectory;
  int fd = ::open(r.host.c_str(), kOpenReadFlags);
  if (fd < 0) return Error::FromSystem(errno);
  return Error::FromSystem(WrapReadable(fd, file));
}

Error DirectoryMedium::Create(const MediumPath& path, bool exclusive,
                              std::unique_ptr<File>* file) {
  std::unique_ptr<Resolved> located = impl_->TakeLocated(path);
  Resolved fresh;
  Resolved& r = located ? *located : fresh;
  if (!located) {
    if (int rc = impl_->Resolve(path, &r, Impl::Start::kParent))
      return Error::FromSystem(rc);
  }
  int fd;
  if (r.exists()) {
    if (exclusive) return Error::kExists;
    if (r.status.directory) return Error::kIsADirectory;
    if (!(r.mode & S_IWUSR)) return Error::kAccessDenied;
    fd = ::open(r.host.c_str(), O_RDWR | O_TRUNC | O_CLOEXEC);
  } else {
    if (int rc = r.ParentError()) return Error::FromSystem(rc);
    if (HasWildcard(r.given_last)) return Error::kInvalidName;
    int flags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    fd = r.parent_at == AT_FDCWD
             ? ::open(r.host.c_str(), flags, 0666)
             : ::openat(r.parent_at, r.given_last.c_str(), flags, 0666);
    if (fd < 0) return Error::FromSystem(errno);
    impl_->NoteMade(r);
    *file = WrapOpenedHostFile(fd);  // a new regular file
    return Error::kNone;
  }
  if (fd < 0) return Error::FromSystem(errno);
  *file = WrapHostDescriptor(fd);
  return Error::kNone;
}

Error DirectoryMedium::OpenReadWrite(const MediumPath& path,
                                     std::unique_ptr<File>* file) {
  impl_->located.reset();
  Resolved r;
  if (int rc = impl_->Resolve(path, &r)) return Error::FromSystem(rc);
  if (!r.exists()) return Error::FromSystem(r.NotFound());
  if (r.status.directory) return Error::kIsADirectory;
  if (!(r.mode & S_IWUSR)) return Error::kAccessDenied;
  int fd = ::open(r.host.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return Error::FromSystem(errno);
  *file = WrapHostDescriptor(fd);
  return Error::kNone;
}

Error DirectoryMedium::List(const MediumPath& directory,
                            std::vector<DirEntry>* entries) {
  impl_->located.reset();
  Resolved r;
  if (int rc = impl_->Resolve(directory, &r)) return Error::FromSystem(rc);
  if (!r.exists()) return Error::FromSystem(r.NotFound());
  if (!r.status.directory) return Error::kNotADirectory;
  return Error::FromSystem(impl_->ListHost(r, entries));
}

Error DirectoryMedium::SetModTime(const MediumPath& path, int64_t mtime) {
  impl_->located.reset();
  Resolved r;
  if (int rc = impl_->Resolve(path, &r)) return Error::FromSystem(rc);
  if (!r.exists()) return Error::FromSystem(r.NotFound());
  return SetHostModTime(r.host, mtime);
}

Error DirectoryMedium::SetAttributes(const MediumPath& path,
                                     uint8_t attributes) {
  impl_->located.reset();
  Resolved r;
  if (int rc = impl_->Resolve(path, &r)) return Error::FromSystem(rc);
  if (!r.exists()) return Error::FromSystem(r.NotFound());
  return SetHostAttributes(r.host, attributes);
}

Error DirectoryMedium::Remove(const MediumPath& path) {
  impl_->located.reset();
  Resolved r;
  if (int rc = impl_->Resolve(path, &r)) return Error::FromSystem(rc);
  if (!r.exists()) return Error::FromSystem(r.NotFound());
  if (r.status.directory) return Error::kIsADirectory;
  if (!(r.mode & S_IWUSR))
    return Error::kAccessDenied;  // read-only files are not deleted
  std::string dir = r.host.substr(0, r.host.find_last_of('/'));
  struct stat before;
  bool watched = impl_->WatchDirectory(dir, &before);
  if (::unlink(r.host.c_str()) != 0) return Error::FromSystem(errno);
  if (watched) impl_->NoteMoved(dir, before, r.parts.back(), "");
  return Error::kNone;
}

// The two ends of a rename or replace: both resolved, the source there.
int DirectoryMedium::Impl::ResolveMove(const MediumPath& from,
                                       const MediumPath& to, Resolved* a,
                                       Resolved* b) {
  if (int rc = Resolve(from, a)) return rc;
  if (int rc = Resolve(to, b)) return rc;
  if (!a->exists()) return a->NotFound();
  return 0;
}

Error DirectoryMedium::Rename(const MediumPath& from, const MediumPath& to) {
  impl_->located.reset();
  Resolved a, b;
  if (int rc = impl_->ResolveMove(from, to, &a, &b))
    return Error::FromSystem(rc);
  if (a.parts.empty()) return Error::kBusy;  // the root
  std::string target = b.host;
  if (b.exists()) {
    // Only a change of letter case may land on an existing name.
    if (b.host != a.host) return Error::kExists;
    if (b.given_last == b.parts.back()) return Error::kNone;
    target = b.host.substr(0, b.host.find_last_of('/') + 1) + b.given_last;
  } else {
    if (int rc = b.ParentError()) return Error::FromSystem(rc);
    if (HasWildcard(b.given_last)) return Error::kInvalidName;
  }
  // The name lists of both directories take the move.
  std::string from_dir = a.host.substr(0, a.host.find_last_of('/'));
  size_t slash = target.find_last_of('/');
  std::string to_dir = target.substr(0, slash);
  std::string to_name = target.substr(slash + 1);
  struct stat from_st, to_st;
  bool from_watched = impl_->WatchDirectory(from_dir, &from_st);
  bool to_watched = to_dir != from_dir && impl_->WatchDirectory(to_dir, &to_st);
  int rc = 0;
  impl_->kept.reset();  // the directory moved may be on its path
  if (::renameat2(AT_FDCWD, a.host.c_str(), AT_FDCWD, target.c_str(),
                  RENAME_NOREPLACE) != 0) {
    if (errno != EINVAL && errno != ENOSYS) return Error::FromSystem(errno);
    // File systems without no-replace renames.
    struct stat source, existing;
    if (::lstat(target.c_str(), &existing) == 0 &&
        (::lstat(a.host.c_str(), &source) != 0 ||
         source.st_ino != existing.st_ino || source.st_dev != existing.st_dev))
      return Error::kExists;
    rc = ::rename(a.host.c_str(), target.c_str()) == 0 ? 0 : errno;
  }
  if (rc != 0) return Error::FromSystem(rc);
  if (to_dir == from_dir) {
    if (from_watched)
      impl_->NoteMoved(from_dir, from_st, a.parts.back(), to_name);
  } else {
    if (from_watched) impl_->NoteMoved(from_dir, from_st, a.parts.back(), "");
    if (to_watched) impl_->NoteMoved(to_dir, to_st, "", to_name);
  }
  return Error::kNone;
}

Error DirectoryMedium::Replace(const MediumPath& from, const MediumPath& to) {
  impl_->located.reset();
  Resolved a, b;
  if (int rc = impl_->ResolveMove(from, to, &a, &b))
    return Error::FromSystem(rc);
  if (a.status.directory) return Error::kIsADirectory;
  if (b.exists()) {
    if (b.status.directory) return Error::kIsADirectory;
  } else {
    if (int rc = b.ParentError()) return Error::FromSystem(rc);
    if (HasWildcard(b.given_last)) return Error::kInvalidName;
  }
  return ReplaceHostFile(a.host, b.host);
}

Error DirectoryMedium::MakeDirectory(const MediumPath& path) {
  impl_->located.reset();
  Resolved r;
  if (int rc = impl_->Resolve(path, &r, Impl::Start::kParent))
    return Error::FromSystem(rc);
  if (r.exists()) return Error::kExists;
  if (int rc = r.ParentError()) return Error::FromSystem(rc);
  if (HasWildcard(r.given_last)) return Error::kInvalidName;
  int rc = r.parent_at == AT_FDCWD
               ? ::mkdir(r.host.c_str(), 0777)
               : ::mkdirat(r.parent_at, r.given_last.c_str(), 0777);
  if (rc != 0) return Error::FromSystem(errno);
  impl_->NoteMade(r);
  return Error::kNone;
}

}  // namespace host::drives
