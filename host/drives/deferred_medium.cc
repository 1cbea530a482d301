// SPDX-License-Identifier: GPL-3.0-or-later
// The medium of a drive's default directory, made on the first write.
#include "host/drives/deferred_medium.h"

#include <limits.h>
#include <unistd.h>

#include <utility>

#include "host/system/system.h"

namespace host::drives {

using system::IsDirectory;

namespace {

// Pins a relative path to the current directory, so that a later chdir does not move it: "rel/c"
// under "/tmp" becomes "/tmp/rel/c". An empty or absolute path comes back unchanged, as does any
// path when getcwd fails. "." and ".." are left in place.
std::string Absolute(std::string path) {
  char cwd[PATH_MAX];
  if (path.empty() || path[0] == '/' || !::getcwd(cwd, sizeof cwd)) return path;
  std::string base = cwd;
  // At the file system root getcwd gives "/", which needs no second slash.
  if (base.back() != '/') base += '/';
  return base + path;
}

}  // namespace

// Nothing is opened or made here; the object can stand for a directory that never comes to exist.
DeferredDirectoryMedium::DeferredDirectoryMedium(std::string host_path,
                                                 std::string label,
                                                 MadeNotice on_made)
    : host_path_(Absolute(std::move(host_path))),
      label_(std::move(label)),
      on_made_(std::move(on_made)) {}

DeferredDirectoryMedium::~DeferredDirectoryMedium() = default;

// Looks at the host again on each call until inner_ is set, which is how a directory made by
// someone else is noticed. Once set, inner_ is not replaced, so the returned pointer lasts as long
// as this object. A failed Open also gives null, and its message is dropped.
Medium* DeferredDirectoryMedium::Existing() {
  if (!inner_ && IsDirectory(host_path_)) {
    std::string err;
    inner_ = DirectoryMedium::Open(host_path_, label_, &err);
  }
  return inner_.get();
}

// Sets *medium only on success. The notice runs after inner_ is set, and is skipped when the first
// Existing() already finds the directory.
Error DeferredDirectoryMedium::Made(Medium** medium) {
  if (!Existing()) {
    if (Error rc = system::MakeDirectories(host_path_)) return rc;
    if (!Existing()) return Error::kIo;
    // The directory's path as the drive names its root from now on, so that
    // the record of the made directory matches what later lookups give.
    std::string root;
    // The empty path is the root; a host_path_ ending in "x/.././new/./c" is told as ending in
    // "new/c".
    if (!inner_->HostPath(MediumPath(), &root)) root = host_path_;
    if (on_made_) on_made_(root);
  }
  *medium = inner_.get();
  return Error::kNone;
}

bool DeferredDirectoryMedium::Label(std::string* label) {
  *label = label_;
  return true;
}

bool DeferredDirectoryMedium::FreeSpace(Allocation* allocation) {
  if (Medium* m = Existing()) return m->FreeSpace(allocation);
  // The space of the file system the directory will be made on.
  std::string dir = host_path_;
  // Climbs to the nearest directory that exists: with only "/srv" there, "/srv/new/c" becomes
  // "/srv/new", then "/srv". A slash at position 0 gives "/", not an empty string.
  while (!IsDirectory(dir)) {
    size_t slash = dir.find_last_of('/');
    if (slash == std::string::npos) {
      dir = ".";
      break;
    }
    dir = slash == 0 ? "/" : dir.substr(0, slash);
  }
  std::string err;
  // Kept out of inner_, since it may be rooted at a parent and later writes would land there.
  auto there = DirectoryMedium::Open(dir, "", &err);
  return there && there->FreeSpace(allocation);
}

Error DeferredDirectoryMedium::Lookup(MediumPath* path, FileStatus* status) {
  if (Medium* m = Existing()) return m->Lookup(path, status);
  if (!path->empty()) return Error::kNotFound;
  *status = FileStatus();
  status->directory = true;
  status->attributes = kDirectory;
  return Error::kNone;
}

bool DeferredDirectoryMedium::HostPath(const MediumPath& path,
                                       std::string* host_path) {
  Medium* m = Existing();
  return m && m->HostPath(path, host_path);
}

Error DeferredDirectoryMedium::Locate(MediumPath* path, FileStatus* status,
                                      std::string* host_path) {
  if (Medium* m = Existing()) return m->Locate(path, status, host_path);
  // The qualified name picks the base version; a plain Locate would call itself without end.
  return Medium::Locate(path, status, host_path);
}

Error DeferredDirectoryMedium::OpenRead(const MediumPath& path,
                                        std::unique_ptr<File>* file) {
  if (Medium* m = Existing()) return m->OpenRead(path, file);
  return path.empty() ? Error(Error::kIsADirectory) : Error::kNotFound;
}

Error DeferredDirectoryMedium::Create(const MediumPath& path, bool exclusive,
                                      std::unique_ptr<File>* file) {
  // A file in a missing subdirectory fails as it would on the directory
  // itself, without making the directory for nothing.
  if (!Existing() && path.size() != 1)
    return path.empty() ? Error(Error::kIsADirectory) : Error::kNotFound;
  Medium* m = nullptr;
  if (Error rc = Made(&m)) return rc;
  return m->Create(path, exclusive, file);
}

Error DeferredDirectoryMedium::OpenReadWrite(const MediumPath& path,
                                             std::unique_ptr<File>* file) {
  // Opening for writing needs a file already there, so it never makes the directory.
  if (Medium* m = Existing()) return m->OpenReadWrite(path, file);
  return path.empty() ? Error(Error::kIsADirectory) : Error::kNotFound;
}

Error DeferredDirectoryMedium::List(const MediumPath& directory,
                                    std::vector<DirEntry>* entries) {
  if (Medium* m = Existing()) return m->List(directory, entries);
  // Drops whatever the caller's vector held, so that the empty root lists as empty.
  entries->clear();
  return directory.empty() ? Error::kNone : Error::kNotFound;
}

Error DeferredDirectoryMedium::SetModTime(const MediumPath& path,
                                          int64_t mtime) {
  Medium* m = Existing();
  return m ? m->SetModTime(path, mtime) : Error::kNotFound;
}

Error DeferredDirectoryMedium::SetAttributes(const MediumPath& path,
                                             uint8_t attributes) {
  Medium* m = Existing();
  return m ? m->SetAttributes(path, attributes) : Error::kNotFound;
}

Error DeferredDirectoryMedium::Remove(const MediumPath& path) {
  Medium* m = Existing();
  return m ? m->Remove(path) : Error::kNotFound;
}

Error DeferredDirectoryMedium::Rename(const MediumPath& from,
                                      const MediumPath& to) {
  Medium* m = Existing();
  // With no directory the source cannot exist, so the target is not looked at.
  return m ? m->Rename(from, to) : Error::kNotFound;
}

Error DeferredDirectoryMedium::Replace(const MediumPath& from,
                                       const MediumPath& to) {
  Medium* m = Existing();
  return m ? m->Replace(from, to) : Error::kNotFound;
}

Error DeferredDirectoryMedium::MakeDirectory(const MediumPath& path) {
  // Must come before the size test, which would report the empty path as not found.
  if (path.empty()) return Error::kExists;  // the root is always there
  if (!Existing() && path.size() != 1) return Error::kNotFound;
  Medium* m = nullptr;
  if (Error rc = Made(&m)) return rc;
  // Made supplies only the drive's root; the named subdirectory is still to be made.
  return m->MakeDirectory(path);
}

}  // namespace host::drives
