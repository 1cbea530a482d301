// The medium of a drive's default directory, made on the first write.
#include "host/drives/deferred_medium.h"

#include <errno.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace host::drives {
namespace {

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// mkdir -p; 0 or an errno.
int MakeHostDirectories(const std::string& path) {
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/') continue;
    std::string prefix = path.substr(0, i);
    if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) return errno;
  }
  return IsDirectory(path) ? 0 : ENOTDIR;
}

std::string Absolute(std::string path) {
  char cwd[PATH_MAX];
  if (path.empty() || path[0] == '/' || !::getcwd(cwd, sizeof cwd)) return path;
  std::string base = cwd;
  if (base.back() != '/') base += '/';
  return base + path;
}

}  // namespace

DeferredDirectoryMedium::DeferredDirectoryMedium(std::string host_path,
                                                 std::string label,
                                                 MadeNotice on_made)
    : host_path_(Absolute(std::move(host_path))),
      label_(std::move(label)),
      on_made_(std::move(on_made)) {}

DeferredDirectoryMedium::~DeferredDirectoryMedium() = default;

Medium* DeferredDirectoryMedium::Existing() {
  if (!inner_ && IsDirectory(host_path_)) {
    std::string err;
    inner_ = DirectoryMedium::Open(host_path_, label_, &err);
  }
  return inner_.get();
}

int DeferredDirectoryMedium::Made(Medium** medium) {
  if (!Existing()) {
    if (int rc = MakeHostDirectories(host_path_)) return rc;
    if (!Existing()) return EIO;
    if (on_made_) on_made_(host_path_);
  }
  *medium = inner_.get();
  return 0;
}

bool DeferredDirectoryMedium::Label(std::string* label) {
  *label = label_;
  return true;
}

bool DeferredDirectoryMedium::FreeSpace(Allocation* allocation) {
  if (Medium* m = Existing()) return m->FreeSpace(allocation);
  // The space of the file system the directory will be made on.
  std::string dir = host_path_;
  while (!IsDirectory(dir)) {
    size_t slash = dir.find_last_of('/');
    if (slash == std::string::npos) {
      dir = ".";
      break;
    }
    dir = slash == 0 ? "/" : dir.substr(0, slash);
  }
  std::string err;
  auto there = DirectoryMedium::Open(dir, "", &err);
  return there && there->FreeSpace(allocation);
}

int DeferredDirectoryMedium::Lookup(MediumPath* path, FileStatus* status) {
  if (Medium* m = Existing()) return m->Lookup(path, status);
  if (!path->empty()) return ENOENT;
  *status = FileStatus();
  status->directory = true;
  status->attributes = kDirectory;
  return 0;
}

bool DeferredDirectoryMedium::HostPath(const MediumPath& path,
                                       std::string* host_path) {
  Medium* m = Existing();
  return m && m->HostPath(path, host_path);
}

int DeferredDirectoryMedium::OpenRead(const MediumPath& path,
                                      std::unique_ptr<File>* file) {
  if (Medium* m = Existing()) return m->OpenRead(path, file);
  return path.empty() ? EISDIR : ENOENT;
}

int DeferredDirectoryMedium::Create(const MediumPath& path, bool exclusive,
                                    std::unique_ptr<File>* file) {
  // A file in a missing subdirectory fails as it would on the directory
  // itself, without making the directory for nothing.
  if (!Existing() && path.size() != 1) return path.empty() ? EISDIR : ENOENT;
  Medium* m = nullptr;
  if (int rc = Made(&m)) return rc;
  return m->Create(path, exclusive, file);
}

int DeferredDirectoryMedium::OpenReadWrite(const MediumPath& path,
                                           std::unique_ptr<File>* file) {
  if (Medium* m = Existing()) return m->OpenReadWrite(path, file);
  return path.empty() ? EISDIR : ENOENT;
}

int DeferredDirectoryMedium::List(const MediumPath& directory,
                                  std::vector<DirEntry>* entries) {
  if (Medium* m = Existing()) return m->List(directory, entries);
  entries->clear();
  return directory.empty() ? 0 : ENOENT;
}

int DeferredDirectoryMedium::SetModTime(const MediumPath& path, int64_t mtime) {
  Medium* m = Existing();
  return m ? m->SetModTime(path, mtime) : ENOENT;
}

int DeferredDirectoryMedium::SetAttributes(const MediumPath& path,
                                           uint8_t attributes) {
  Medium* m = Existing();
  return m ? m->SetAttributes(path, attributes) : ENOENT;
}

int DeferredDirectoryMedium::Remove(const MediumPath& path) {
  Medium* m = Existing();
  return m ? m->Remove(path) : ENOENT;
}

int DeferredDirectoryMedium::Rename(const MediumPath& from,
                                    const MediumPath& to) {
  Medium* m = Existing();
  return m ? m->Rename(from, to) : ENOENT;
}

int DeferredDirectoryMedium::Replace(const MediumPath& from,
                                     const MediumPath& to) {
  Medium* m = Existing();
  return m ? m->Replace(from, to) : ENOENT;
}

int DeferredDirectoryMedium::MakeDirectory(const MediumPath& path) {
  if (path.empty()) return EEXIST;  // the root is always there
  if (!Existing() && path.size() != 1) return ENOENT;
  Medium* m = nullptr;
  if (int rc = Made(&m)) return rc;
  return m->MakeDirectory(path);
}

}  // namespace host::drives
