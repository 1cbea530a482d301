// Drive letters mapped to directory and image media, with DOS path
// resolution, current directories and the disk changer.
#include "host/drives/drive_table.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/openat2.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "host/drives/fat_image.h"
#include "host/drives/name_index.h"

namespace host::drives {
namespace {

constexpr size_t kMaxDosPath = 127;
constexpr uint64_t kMaxAllocationBytes = 0x7FFFFFFF;

char Fold(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

std::string Upper(std::string text) {
  for (char& c : text) c = Fold(c);
  return text;
}

bool EqualFold(const std::string& a, const std::string& b) {
  return NamesFoldEqual(a, b);
}

bool HasWildcard(const std::string& name) {
  return name.find_first_of("?*") != std::string::npos;
}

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

// parts[0, n) joined with "/".
std::string JoinParts(const std::vector<std::string>& parts, size_t n) {
  std::string rel;
  for (size_t i = 0; i < n; ++i) {
    if (i > 0) rel += '/';
    rel += parts[i];
  }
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

// mkdir -p for a drive's default directory.
int MakeHostDirectories(const std::string& path) {
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/') continue;
    std::string prefix = path.substr(0, i);
    if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) return errno;
  }
  return 0;
}

int SyncDirectory(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int rc = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return rc;
}

FileStatus ImageStatus(const FatEntry& entry) {
  FileStatus status;
  status.directory = entry.directory();
  status.attributes = entry.attributes;
  status.size = entry.size;
  status.mtime = entry.mtime;
  return status;
}

void CapAllocation(Allocation* a) {
  uint64_t unit = uint64_t{a->bytes_per_sector} * a->sectors_per_unit;
  if (unit == 0) return;
  uint64_t limit = kMaxAllocationBytes / unit;
  a->free_units =
      static_cast<uint32_t>(std::min<uint64_t>(a->free_units, limit));
  a->total_units =
      static_cast<uint32_t>(std::min<uint64_t>(a->total_units, limit));
}

struct Medium {
  MediumSource source;
  std::string root;  // directory media: real path of the source
  UniqueFd root_fd;  // directory media: O_PATH descriptor of root
  std::unique_ptr<FatImage> image;  // image media
};

struct Drive {
  std::vector<Medium> media;
  size_t inserted = 0;           // index of the medium in the drive
  bool prompted = false;         // a disk prompt was answered already
  std::vector<std::string> cwd;  // current directory, as spelled on the medium

  Medium& medium() { return media[inserted]; }
};

// A DOS path taken apart and looked up on its drive's medium.
struct Resolved {
  int drive = 0;
  Medium* medium = nullptr;
  std::vector<std::string>
      parts;               // from the root; found ones spelled as on the medium
  std::string given_last;  // the last component as the caller spelled it
  size_t found = 0;        // leading parts that exist
  int missing =
      0;  // why parts[found] was not found: ENOENT, ENOTDIR, EACCES, EIO
  FileStatus status;  // of the deepest found part (the root when found is 0)
  unsigned mode = 0;  // directory media: its st_mode
  FatEntry entry;     // image media: its entry
  std::string host;   // directory media: host path of all parts
  // Directory media, when every part but the last was found: the parent
  // directory of the last part, for making it there and noting that we did.
  int parent_at = AT_FDCWD;  // descriptor of the parent, else AT_FDCWD
  UniqueFd parent_owner;     // parent_at when it was opened for this path
  bool parent_listed =
      false;  // the last part is missing from the parent's current list
  struct stat parent_st {};  // the parent's status when looked up

  bool image() const { return medium->image != nullptr; }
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

struct DriveTable::Impl {
  Drive drives[27];
  int current = 1;
  bool kernel_resolution = true;  // openat2 is there and may be used
  NameIndexCache names;

  Drive* Get(int drive) {
    if (drive == 0) drive = current;
    if (drive < 1 || drive > 26 || drives[drive].media.empty()) return nullptr;
    return &drives[drive];
  }

  // How a lookup on a directory medium begins.
  enum class Start {
    kWhole,   // the whole path as spelled, in one call
    kParent,  // the parent as spelled in one call, the last part by name list
  };
  int Parse(const std::string& path, Resolved* r);
  int Resolve(const std::string& path, Resolved* r,
              Start start = Start::kWhole);
  int ResolveMove(const std::string& from, const std::string& to, Resolved* a,
                  Resolved* b);
  int LookupHost(Resolved* r, Start start);
  bool LookupLastBeneath(Resolved* r);
  int WalkHost(Resolved* r);
  void FillHost(Resolved* r, const struct stat& st);
  int OpenHostBeneath(const Medium& m, const std::vector<std::string>& parts,
                      size_t n, int flags);
  int LookupImage(Resolved* r);
  int FindHostEntry(const Medium& m, int at, const std::string& dir,
                    const struct stat& dir_st, const std::string& want,
                    std::string* name, struct stat* st, bool* listed);
  void NoteMade(const Resolved& r);
  bool Contained(const Medium& m, const std::string& link_path,
                 struct stat* st);
  int ListHost(const Resolved& r, std::vector<DirEntry>* entries);
  int ListImage(const Resolved& r, std::vector<DirEntry>* entries);
  bool MediumLabel(Medium& m, std::string* label);
  static std::string Format(int drive, const std::vector<std::string>& parts);
};

std::string DriveTable::Impl::Format(int drive,
                                     const std::vector<std::string>& parts) {
  std::string text(1, static_cast<char>('A' + drive - 1));
  text += ":\\";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) text += '\\';
    text += parts[i];
  }
  return text;
}

int DriveTable::Impl::Parse(const std::string& path, Resolved* r) {
  if (path.size() > kMaxDosPath) return ENAMETOOLONG;
  if (path.find('\0') != std::string::npos) return EINVAL;
  size_t pos = 0;
  int drive = current;
  if (path.size() >= 2 && path[1] == ':') {
    char letter = Fold(path[0]);
    if (letter < 'A' || letter > 'Z') return EINVAL;
    drive = letter - 'A' + 1;
    pos = 2;
  }
  Drive* d = Get(drive);
  if (!d) return ENODEV;
  r->drive = drive;
  r->medium = &d->medium();
  if (pos < path.size() && (path[pos] == '\\' || path[pos] == '/')) {
    r->parts.clear();
  } else {
    r->parts = d->cwd;
  }
  while (pos < path.size()) {
    size_t end = path.find_first_of("\\/", pos);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!r->parts.empty()) r->parts.pop_back();  // the root stays the root
      continue;
    }
    r->parts.push_back(std::move(part));
  }
  if (Format(drive, r->parts).size() > kMaxDosPath) return ENAMETOOLONG;
  r->given_last = r->parts.empty() ? std::string() : r->parts.back();
  return 0;
}

int DriveTable::Impl::Resolve(const std::string& path, Resolved* r,
                              Start start) {
  if (int rc = Parse(path, r)) return rc;
  return r->image() ? LookupImage(r) : LookupHost(r, start);
}

bool DriveTable::Impl::Contained(const Medium& m, const std::string& link_path,
                                 struct stat* st) {
  std::string target = RealPath(link_path);
  if (target.empty() || !IsWithin(m.root, target)) return false;
  return ::stat(target.c_str(), st) == 0;
}

int DriveTable::Impl::OpenHostBeneath(const Medium& m,
                                      const std::vector<std::string>& parts,
                                      size_t n, int flags) {
  if (!kernel_resolution || m.root_fd.get() < 0) {
    errno = ENOSYS;
    return -1;
  }
  for (size_t i = 0; i < n; ++i) {
    if (HasWildcard(parts[i])) {  // never a name on a DOS medium
      errno = ENOENT;
      return -1;
    }
  }
  int fd = OpenBeneath(m.root_fd.get(), JoinParts(parts, n), flags);
  if (fd < 0 && (errno == ENOSYS || errno == EPERM || errno == E2BIG)) {
    kernel_resolution =
        false;  // an old kernel, or a filter that refuses the call
    errno = ENOSYS;
  }
  return fd;
}

int DriveTable::Impl::FindHostEntry(const Medium& m, int at,
                                    const std::string& dir,
                                    const struct stat& dir_st,
                                    const std::string& want, std::string* name,
                                    struct stat* st, bool* listed) {
  *listed = false;
  if (HasWildcard(want)) return ENOENT;
  // Entries are reached through `at` by name, or by host path without one.
  auto entry = [&](const std::string& n) {
    return at == AT_FDCWD ? dir + "/" + n : n;
  };
  auto lstat_entry = [&](const std::string& n) {
    return ::fstatat(at, entry(n).c_str(), st, AT_SYMLINK_NOFOLLOW) == 0;
  };
  std::string found;
  NameIndexCache::Lookup lookup = names.Find(dir_st, want, &found);
  if (lookup == NameIndexCache::Lookup::kFound && !lstat_entry(found)) {
    names.Forget(dir_st);
    lookup = NameIndexCache::Lookup::kUnknown;
  }
  if (lookup == NameIndexCache::Lookup::kUnknown) {
    // The exact spelling, then the all-capitals one (the smallest of the
    // case variants, as the list would pick), before reading the directory.
    std::string upper = Upper(want);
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
  if (S_ISLNK(st->st_mode) && !Contained(m, dir + "/" + found, st))
    return EACCES;
  *name = found;
  return 0;
}

void DriveTable::Impl::FillHost(Resolved* r, const struct stat& st) {
  std::string host = r->medium->root;
  for (const std::string& part : r->parts) host += "/" + part;
  r->host = std::move(host);
  r->mode = st.st_mode;
  r->status.directory = S_ISDIR(st.st_mode);
  r->status.size = r->status.directory ? 0 : st.st_size;
  r->status.mtime = st.st_mtime;
}

int DriveTable::Impl::LookupHost(Resolved* r, Start start) {
  const Medium& m = *r->medium;
  size_t n = r->parts.size();
  if (n > 0 && start == Start::kWhole) {
    // A path spelled as on the medium needs no search.
    UniqueFd fd(OpenHostBeneath(m, r->parts, n, O_PATH | O_CLOEXEC));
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
bool DriveTable::Impl::LookupLastBeneath(Resolved* r) {
  const Medium& m = *r->medium;
  size_t n = r->parts.size();
  UniqueFd owner;
  int at = m.root_fd.get();
  if (n > 1) {
    owner.reset(
        OpenHostBeneath(m, r->parts, n - 1, O_PATH | O_DIRECTORY | O_CLOEXEC));
    at = owner.get();
  } else if (!kernel_resolution) {
    at = -1;
  }
  struct stat dir_st;
  if (at < 0 || ::fstat(at, &dir_st) != 0 || !S_ISDIR(dir_st.st_mode))
    return false;
  std::string dir = m.root;
  for (size_t i = 0; i + 1 < n; ++i) dir += "/" + r->parts[i];
  std::string name;
  struct stat st;
  bool listed = false;
  int rc =
      FindHostEntry(m, at, dir, dir_st, r->parts[n - 1], &name, &st, &listed);
  r->parent_at = at;
  r->parent_owner = std::move(owner);
  r->parent_st = dir_st;
  if (rc == 0) {
    r->parts[n - 1] = name;
    r->found = n;
    FillHost(r, st);
    return true;
  }
  r->found = n - 1;
  r->missing = rc;
  r->parent_listed = listed;
  FillHost(r, dir_st);
  return true;
}

// One component after the other from the root, by host path.
int DriveTable::Impl::WalkHost(Resolved* r) {
  const Medium& m = *r->medium;
  struct stat st;
  if (::stat(m.root.c_str(), &st) != 0) return errno;
  std::string host = m.root;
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
    int rc = FindHostEntry(m, AT_FDCWD, host, st, r->parts[i], &name, &next,
                           &listed);
    if (rc != 0) {
      r->missing = rc;
      break;
    }
    r->parts[i] = name;
    host += "/" + name;
    st = next;
    ++r->found;
  }
  FillHost(r, st);
  if (r->found + 1 == r->parts.size()) {
    r->parent_st = parent_st;
    r->parent_listed = listed;
  }
  return 0;
}

// After we made the last part of r in its parent: the parent's name list,
// when it answered for this path, takes the new name.
void DriveTable::Impl::NoteMade(const Resolved& r) {
  if (!r.parent_listed) return;
  std::string parent = r.host.substr(0, r.host.find_last_of('/'));
  names.Added(r.parent_st, r.parent_at, r.parent_at == AT_FDCWD ? parent : "",
              r.given_last);
}

int DriveTable::Impl::LookupImage(Resolved* r) {
  FatImage& image = *r->medium->image;
  FatEntry current;
  current.attributes = kDirectory;
  bool root = true;
  for (size_t i = 0; i < r->parts.size(); ++i) {
    if (!current.directory()) {
      r->missing = ENOTDIR;
      break;
    }
    const std::vector<FatEntry>* entries = nullptr;
    if ((!root && current.first_cluster < 2) ||
        image.Directory(root ? 0 : current.first_cluster, &entries) != 0) {
      r->missing = EIO;
      break;
    }
    const std::string& want = r->parts[i];
    auto it =
        std::find_if(entries->begin(), entries->end(), [&](const FatEntry& e) {
          return e.name != "." && e.name != ".." && EqualFold(e.name, want);
        });
    if (HasWildcard(want) || it == entries->end()) {
      r->missing = ENOENT;
      break;
    }
    current = *it;
    root = false;
    r->parts[i] = current.name;
    ++r->found;
  }
  r->entry = current;
  r->status = ImageStatus(current);
  return 0;
}

int DriveTable::Impl::ListHost(const Resolved& r,
                               std::vector<DirEntry>* entries) {
  int fd = ::open(r.host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  DIR* handle = ::fdopendir(fd);
  if (!handle) {
    int rc = errno;
    ::close(fd);
    return rc;
  }
  const Medium& m = *r.medium;
  while (dirent* e = ::readdir(handle)) {
    std::string name = e->d_name;
    // Names a DOS path cannot spell are left out.
    if (name == "." || name == ".." || name.find('\\') != std::string::npos)
      continue;
    std::string path = r.host + "/" + name;
    struct stat st;
    if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISLNK(st.st_mode) && !Contained(m, path, &st)) continue;
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) continue;
    DirEntry entry;
    entry.name = std::move(name);
    entry.status.directory = S_ISDIR(st.st_mode);
    entry.status.attributes =
        HostAttributes(path, entry.status.directory, st.st_mode);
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
    if (HostStatus(r.host, &listed[0].status) != 0 ||
        HostStatus(parent, &listed[1].status) != 0)
      return EIO;
    listed.reserve(entries->size() + 2);
    for (DirEntry& e : *entries) listed.push_back(std::move(e));
    entries->swap(listed);
  }
  return 0;
}

int DriveTable::Impl::ListImage(const Resolved& r,
                                std::vector<DirEntry>* entries) {
  bool root = r.parts.empty();
  if (!root && r.entry.first_cluster < 2) return EIO;
  const std::vector<FatEntry>* list = nullptr;
  int rc = r.medium->image->Directory(root ? 0 : r.entry.first_cluster, &list);
  if (rc != 0) return rc;
  entries->reserve(list->size());
  for (const FatEntry& e : *list) entries->push_back({e.name, ImageStatus(e)});
  return 0;
}

bool DriveTable::Impl::MediumLabel(Medium& m, std::string* label) {
  if (m.image) return m.image->VolumeLabel(label);
  *label = m.source.label;
  return true;
}

DriveTable::DriveTable() : impl_(std::make_unique<Impl>()) {}
DriveTable::~DriveTable() = default;

bool DriveTable::ParseMapping(const std::string& text, char* letter,
                              std::vector<MediumSource>* sources,
                              std::string* err) {
  if (text.size() < 3 || text[1] != ':' || text[2] != '=') {
    *err = "'" + text + "': expected L:=SOURCE[,SOURCE...]";
    return false;
  }
  char l = Fold(text[0]);
  if (l < 'A' || l > 'Z') {
    *err = "'" + text + "': the drive must be a letter A to Z";
    return false;
  }
  sources->clear();
  size_t pos = 3;
  for (;;) {
    size_t comma = text.find(',', pos);
    std::string item = text.substr(
        pos, comma == std::string::npos ? std::string::npos : comma - pos);
    if (item.empty()) {
      *err = "'" + text + "': empty source";
      return false;
    }
    MediumSource source;
    struct stat st;
    if (::stat(item.c_str(), &st) == 0) {
      source.path = item;
      source.image = S_ISREG(st.st_mode);
    } else if (size_t at = item.rfind('@'); at != std::string::npos) {
      source.path = item.substr(0, at);
      source.label = item.substr(at + 1);
      if (source.path.empty()) {
        *err = "'" + item + "': no directory before '@'";
        return false;
      }
      if (::stat(source.path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
        *err = "'" + item + "': only a directory can be given a label";
        return false;
      }
      if (source.label.size() > 11) {
        *err = "'" + item + "': a volume label has at most 11 characters";
        return false;
      }
    } else {
      source.path = item;
    }
    sources->push_back(std::move(source));
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  *letter = l;
  return true;
}

bool DriveTable::Map(char letter, const std::vector<MediumSource>& sources,
                     bool create_directory, std::string* err) {
  char l = Fold(letter);
  if (l < 'A' || l > 'Z') {
    *err = std::string("drive ") + letter + ": is not a letter A to Z";
    return false;
  }
  if (sources.empty()) {
    *err = std::string("drive ") + l + ": has no medium";
    return false;
  }
  Drive drive;
  for (const MediumSource& source : sources) {
    Medium m;
    m.source = source;
    if (source.image) {
      m.image = FatImage::Open(source.path, err);
      if (!m.image) return false;
    } else {
      struct stat st;
      if (::stat(source.path.c_str(), &st) != 0) {
        int rc = errno;
        if (rc == ENOENT && create_directory && sources.size() == 1)
          rc = MakeHostDirectories(source.path);
        if (rc != 0 || ::stat(source.path.c_str(), &st) != 0) {
          *err = source.path + ": " + strerror(rc ? rc : errno);
          return false;
        }
      }
      if (!S_ISDIR(st.st_mode)) {
        *err = source.path + ": not a directory";
        return false;
      }
      m.root = RealPath(source.path);
      if (m.root.empty()) {
        *err = source.path + ": " + strerror(errno);
        return false;
      }
      m.root_fd.reset(::open(m.root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
    drive.media.push_back(std::move(m));
  }
  impl_->drives[l - 'A' + 1] = std::move(drive);
  return true;
}

bool DriveTable::IsMapped(int drive) const {
  return drive >= 1 && drive <= 26 && !impl_->drives[drive].media.empty();
}

int DriveTable::CurrentDrive() const { return impl_->current; }

bool DriveTable::SelectDrive(int drive) {
  if (!IsMapped(drive)) return false;
  impl_->current = drive;
  return true;
}

bool DriveTable::CurrentDirectory(int drive, std::string* path) const {
  if (drive == 0) drive = impl_->current;
  if (!IsMapped(drive)) return false;
  *path = Impl::Format(drive, impl_->drives[drive].cwd);
  return true;
}

bool DriveTable::ChangeDirectory(const std::string& path) {
  Resolved r;
  if (impl_->Resolve(path, &r) != 0 || !r.exists() || !r.status.directory)
    return false;
  impl_->drives[r.drive].cwd = r.parts;
  return true;
}

bool DriveTable::VolumeLabel(int drive, std::string* label) {
  Drive* d = impl_->Get(drive);
  return d && impl_->MediumLabel(d->medium(), label);
}

bool DriveTable::FreeSpace(int drive, Allocation* allocation) {
  Drive* d = impl_->Get(drive);
  if (!d) return false;
  Medium& m = d->medium();
  Allocation a;
  if (m.image) {
    const FatGeometry& g = m.image->geometry();
    a.bytes_per_sector = g.bytes_per_sector;
    a.sectors_per_unit = g.sectors_per_cluster;
    a.total_units = g.cluster_count;
    a.free_units = m.image->FreeClusters();
  } else {
    struct statvfs vfs;
    if (::statvfs(m.root.c_str(), &vfs) != 0) return false;
    uint64_t unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
    if (unit >= 512 && unit % 512 == 0 && unit / 512 <= 128) {
      a.bytes_per_sector = 512;
      a.sectors_per_unit = static_cast<uint32_t>(unit / 512);
    } else {
      a.bytes_per_sector =
          static_cast<uint32_t>(std::min<uint64_t>(unit, 65536));
      a.sectors_per_unit = 1;
    }
    a.total_units =
        static_cast<uint32_t>(std::min<uint64_t>(vfs.f_blocks, UINT32_MAX));
    a.free_units =
        static_cast<uint32_t>(std::min<uint64_t>(vfs.f_bavail, UINT32_MAX));
  }
  CapAllocation(&a);
  *allocation = a;
  return true;
}

void DriveTable::DiskPromptAnswered(int drive,
                                    const std::string& expected_label) {
  Drive* d = impl_->Get(drive);
  if (!d || d->media.size() < 2) return;
  size_t before = d->inserted;
  size_t n = d->media.size();
  if (d->prompted) d->inserted = (d->inserted + 1) % n;
  d->prompted = true;
  if (!expected_label.empty()) {
    for (size_t k = 0; k < n; ++k) {
      size_t index = (d->inserted + k) % n;
      std::string label;
      if (impl_->MediumLabel(d->media[index], &label) &&
          EqualFold(label, expected_label)) {
        d->inserted = index;
        break;
      }
    }
  }
  if (d->inserted != before) d->cwd.clear();  // a new disk starts at its root
}

bool DriveTable::HostPath(const std::string& path, std::string* host_path) {
  Resolved r;
  if (impl_->Resolve(path, &r) != 0 || r.image()) return false;
  *host_path = r.host;
  return true;
}

bool DriveTable::AbsolutePath(const std::string& path, std::string* absolute) {
  Resolved r;
  if (impl_->Resolve(path, &r) != 0) return false;
  *absolute = Impl::Format(r.drive, r.parts);
  return true;
}

void DriveTable::UseKernelResolution(bool on) {
  impl_->kernel_resolution = on;
  impl_->names = NameIndexCache();
}

int DriveTable::OpenRead(const std::string& path, std::unique_ptr<File>* file) {
  Resolved r;
  if (int rc = impl_->Parse(path, &r)) return rc;
  Impl::Start start = Impl::Start::kWhole;
  if (!r.image() && !r.parts.empty()) {
    // A path spelled as on the medium opens in one call.
    int fd = impl_->OpenHostBeneath(*r.medium, r.parts, r.parts.size(),
                                    O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      struct stat st;
      int rc = ::fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
      if (rc != 0) {
        ::close(fd);
        return rc;
      }
      *file = WrapHostDescriptor(fd);
      return 0;
    }
    if (errno == ENOENT) start = Impl::Start::kParent;
  }
  int rc = r.image() ? impl_->LookupImage(&r) : impl_->LookupHost(&r, start);
  if (rc != 0) return rc;
  if (!r.exists()) return r.NotFound();
  if (r.status.directory) return EISDIR;
  if (r.image()) {
    *file = r.medium->image->OpenFile(r.entry);
    return *file ? 0 : errno;
  }
  int fd = ::open(r.host.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  *file = WrapHostDescriptor(fd);
  return 0;
}

int DriveTable::Create(const std::string& path, bool exclusive,
                       std::unique_ptr<File>* file) {
  Resolved r;
  if (int rc = impl_->Resolve(path, &r, Impl::Start::kParent)) return rc;
  if (r.image()) return EROFS;
  int fd;
  if (r.exists()) {
    if (exclusive) return EEXIST;
    if (r.status.directory) return EISDIR;
    if (!(r.mode & S_IWUSR)) return EACCES;
    fd = ::open(r.host.c_str(), O_RDWR | O_TRUNC | O_CLOEXEC);
  } else {
    if (int rc = r.ParentError()) return rc;
    if (HasWildcard(r.given_last)) return EINVAL;
    int flags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    fd = r.parent_at == AT_FDCWD
             ? ::open(r.host.c_str(), flags, 0666)
             : ::openat(r.parent_at, r.given_last.c_str(), flags, 0666);
    if (fd >= 0) impl_->NoteMade(r);
  }
  if (fd < 0) return errno;
  *file = WrapHostDescriptor(fd);
  return 0;
}

int DriveTable::OpenReadWrite(const std::string& path,
                              std::unique_ptr<File>* file) {
  Resolved r;
  if (int rc = impl_->Resolve(path, &r)) return rc;
  if (r.image()) return EROFS;
  if (!r.exists()) return r.NotFound();
  if (r.status.directory) return EISDIR;
  if (!(r.mode & S_IWUSR)) return EACCES;
  int fd = ::open(r.host.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return errno;
  *file = WrapHostDescriptor(fd);
  return 0;
}

int DriveTable::Stat(const std::string& path, FileStatus* status) {
  Resolved r;
  if (int rc = impl_->Resolve(path, &r)) return rc;
  if (!r.exists()) return r.NotFound();
  if (r.image()) {
    *status = r.status;
    return 0;
  }
  *status = r.status;
  status->attributes = HostAttributes(r.host, r.status.directory, r.mode);
  return 0;
}

int DriveTable::List(const std::string& directory,
                     std::vector<DirEntry>* entries) {
  entries->clear();
  Resolved r;
  if (int rc = impl_->Resolve(directory, &r)) return rc;
  if (!r.exists()) return r.NotFound();
  if (!r.status.directory) return ENOTDIR;
  return r.image() ? impl_->ListImage(r, entries) : impl_->ListHost(r, entries);
}

int DriveTable::SetModTime(const std::string& path, int64_t mtime) {
  Resolved r;
  if (int rc = impl_->Resolve(path, &r)) return rc;
  if (r.image()) return EROFS;
  if (!r.exists()) return r.NotFound();
  timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(mtime);
  times[1].tv_nsec = 0;
  return ::utimensat(AT_FDCWD, r.host.c_str(), times, 0) == 0 ? 0 : errno;
}

int DriveTable::SetAttributes(const std::string& path, uint8_t attributes) {
  Resolved r;
  if (int rc = impl_->Resolve(path, &r)) return rc;
  if (r.image()) return EROFS;
  if (!r.exists()) return r.NotFound();
  return SetHostAttributes(r.host, attributes);
}

int DriveTable::Remove(const std::string& path) {
  Resolved r;
  if (int rc = impl_->Resolve(path, &r)) return rc;
  if (r.image()) return EROFS;
  if (!r.exists()) return r.NotFound();
  if (r.status.directory) return EISDIR;
  if (!(r.mode & S_IWUSR)) return EACCES;  // read-only files are not deleted
  return ::unlink(r.host.c_str()) == 0 ? 0 : errno;
}

// The two ends of a rename or replace: both resolved, on one drive, the
// source there and writable.
int DriveTable::Impl::ResolveMove(const std::string& from,
                                  const std::string& to, Resolved* a,
                                  Resolved* b) {
  if (int rc = Resolve(from, a)) return rc;
  if (int rc = Resolve(to, b)) return rc;
  if (a->drive != b->drive) return EXDEV;
  if (a->image()) return EROFS;
  if (!a->exists()) return a->NotFound();
  return 0;
}

int DriveTable::Rename(const std::string& from, const std::string& to) {
  Resolved a, b;
  if (int rc = impl_->ResolveMove(from, to, &a, &b)) return rc;
  if (a.parts.empty()) return EBUSY;  // the root
  std::string target = b.host;
  if (b.exists()) {
    // Only a change of letter case may land on an existing name.
    if (b.host != a.host) return EEXIST;
    if (b.given_last == b.parts.back()) return 0;
    target = b.host.substr(0, b.host.find_last_of('/') + 1) + b.given_last;
  } else {
    if (int rc = b.ParentError()) return rc;
    if (HasWildcard(b.given_last)) return EINVAL;
  }
  if (::renameat2(AT_FDCWD, a.host.c_str(), AT_FDCWD, target.c_str(),
                  RENAME_NOREPLACE) == 0)
    return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // File systems without no-replace renames.
  struct stat source, existing;
  if (::lstat(target.c_str(), &existing) == 0 &&
      (::lstat(a.host.c_str(), &source) != 0 ||
       source.st_ino != existing.st_ino || source.st_dev != existing.st_dev))
    return EEXIST;
  return ::rename(a.host.c_str(), target.c_str()) == 0 ? 0 : errno;
}

int DriveTable::Replace(const std::string& from, const std::string& to) {
  Resolved a, b;
  if (int rc = impl_->ResolveMove(from, to, &a, &b)) return rc;
  if (a.status.directory) return EISDIR;
  if (b.exists()) {
    if (b.status.directory) return EISDIR;
  } else {
    if (int rc = b.ParentError()) return rc;
    if (HasWildcard(b.given_last)) return EINVAL;
  }
  if (::rename(a.host.c_str(), b.host.c_str()) != 0) return errno;
  return SyncDirectory(b.host.substr(0, b.host.find_last_of('/')));
}

int DriveTable::MakeDirectory(const std::string& path) {
  Resolved r;
  if (int rc = impl_->Resolve(path, &r, Impl::Start::kParent)) return rc;
  if (r.image()) return EROFS;
  if (r.exists()) return EEXIST;
  if (int rc = r.ParentError()) return rc;
  if (HasWildcard(r.given_last)) return EINVAL;
  int rc = r.parent_at == AT_FDCWD
               ? ::mkdir(r.host.c_str(), 0777)
               : ::mkdirat(r.parent_at, r.given_last.c_str(), 0777);
  if (rc != 0) return errno;
  impl_->NoteMade(r);
  return 0;
}

}  // namespace host::drives
