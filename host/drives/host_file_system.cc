// SPDX-License-Identifier: GPL-3.0-or-later
// Host paths as a FileSystem, and the DOS attribute byte of host files.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "host/drives/file_system.h"

namespace host::drives {
namespace {

const char kAttrName[] = "user.DOSATTRIB";

// The extended-attribute call at a directory descriptor (Linux 6.13), for
// C libraries and kernel headers that do not name it yet.
#ifndef SYS_getxattrat
#define SYS_getxattrat 464
#endif
struct XattrArgs {
  uint64_t value;  // the buffer's address
  uint32_t size;
  uint32_t flags;
};

// The attribute byte from what user.DOSATTRIB held (n bytes of text, or
// n <= 0 for none) and the file's kind and mode.
uint8_t AttributesFrom(char* text, ssize_t n, bool directory, unsigned mode) {
  uint8_t attributes = 0;
  if (n > 0) {
    text[n] = 0;
    attributes = static_cast<uint8_t>(strtoul(text, nullptr, 16)) &
                 (kHidden | kSystem | kArchive);
  }
  if (!(mode & S_IWUSR)) attributes |= kReadOnly;
  if (directory) attributes |= kDirectory;
  return attributes;
}

class HostFile : public File {
 public:
  // fresh: a regular file just opened, at offset 0. Its offset is then kept
  // here and handed to the kernel only when a read or write needs it, so
  // that the seeks around kernel copies (which take offsets) cost no calls.
  HostFile(int fd, bool fresh, int64_t size = -1)
      : fd_(fd), pos_(fresh ? 0 : -1), opened_size_(size) {}
  ~HostFile() override { ::close(fd_); }
  int64_t Read(void* buffer, size_t n) override {
    if (!Place()) return -1;
    for (;;) {
      ssize_t got = ::read(fd_, buffer, n);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) error_ = Error::FromSystem(errno);
      if (got > 0 && pos_ >= 0) pos_ += got;
      return got;
    }
  }
  // Leaves error_ alone: another thread may read while this one writes.
  int64_t ReadAt(int64_t offset, void* buffer, size_t n) const override {
    for (;;) {
      ssize_t got = ::pread(fd_, buffer, n, static_cast<off_t>(offset));
      if (got < 0 && errno == EINTR) continue;
      return got;
    }
  }
  int64_t Write(const void* buffer, size_t n) override {
    if (!Place()) return -1;
    const char* p = static_cast<const char*>(buffer);
    size_t done = 0;
    bool failed = false;
    while (done < n) {
      ssize_t put = ::write(fd_, p + done, n - done);
      if (put < 0) {
        if (errno == EINTR) continue;
        error_ = Error::FromSystem(errno);
        failed = true;
        break;
      }
      if (put == 0) break;
      done += static_cast<size_t>(put);
    }
    if (pos_ >= 0) pos_ += static_cast<int64_t>(done);
    return failed && done == 0 ? -1 : static_cast<int64_t>(done);
  }
  bool Seek(int64_t offset) override {
    if (offset < 0) return false;
    if (pos_ < 0) return ::lseek(fd_, offset, SEEK_SET) == offset;
    if (offset != pos_) {
      pos_ = offset;
      moved_ = true;
    }
    return true;
  }
  int64_t Size() override {
    if (opened_size_ >= 0) return std::exchange(opened_size_, -1);
    struct stat st;
    if (::fstat(fd_, &st) != 0) return -1;
    return st.st_size;
  }
  int64_t Position() override {
    return pos_ >= 0 ? pos_ : ::lseek(fd_, 0, SEEK_CUR);
  }
  bool Sync() override {
    if (::fsync(fd_) == 0) return true;
    error_ = Error::FromSystem(errno);
    return false;
  }
  Error error() const override { return error_; }
  Error SetModTime(int64_t mtime) override {
    struct timespec times[2] = {{0, UTIME_OMIT},
                                {static_cast<time_t>(mtime), 0}};
    if (::futimens(fd_, times) == 0) return Error::kNone;
    return error_ = Error::FromSystem(errno);
  }
  int native_handle() const override { return fd_; }
  bool HostRunAt(int64_t position, HostRun* run) override {
    *run = {fd_, position, -1};
    return true;
  }

 private:
  // Gives the kernel the offset a Seek asked for.
  bool Place() {
    if (!moved_) return true;
    if (::lseek(fd_, pos_, SEEK_SET) != pos_) {
      error_ = Error::FromSystem(errno);
      return false;
    }
    moved_ = false;
    return true;
  }

  int fd_;
  int64_t pos_;               // the file's offset; -1: the kernel's is the one
  int64_t opened_size_;       // the length seen on opening, until asked once
  bool moved_ = false;        // pos_ is not yet the kernel's offset
  // Starts as kIo, so that a failure which records nothing, as in Seek or Size, still reads as an
  // error.
  Error error_ = Error::kIo;  // why the last failed call did
};

// Longest transfer one kernel call makes (the kernel caps a call a little
// below 2 GiB).
constexpr int64_t kMaxKernelTransfer = 0x7ffff000;

// Flushes the directory that holds path, since a rename is durable once its directory is on disk.
// Returns 0 or an errno value. The directory of "/a" is "/", of "a" is "." and of "/x/y" is "/x".
int SyncParent(const std::string& path) {
  std::string dir = ".";
  size_t slash = path.find_last_of('/');
  if (slash == 0)
    dir = "/";
  else if (slash != std::string::npos)
    dir = path.substr(0, slash);
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  // The errno value is taken before close, which could overwrite it.
  int rc = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return rc;
}

// Copies the file `from` into a new temporary file beside `target`, gives it
// the permission bits and owner in st, moves it over `target` and removes
// `from`. The copy is durable before the rename, so that `target` holds its
// old or its new text at every instant.
int ReplaceThroughSibling(const std::string& from, const std::string& target,
                          const struct stat& st) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return errno;
  std::string temp = target + ".XXXXXX";
  // mkostemp replaces the six X's in temp itself, so temp holds the real name from here on. Being
  // in the target's directory, the file can later be renamed over the target without crossing file
  // systems.
  int out = ::mkostemp(temp.data(), O_CLOEXEC);
  if (out < 0) {
    int rc = errno;
    ::close(in);
    return rc;
  }
  int rc = 0;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      rc = errno;
      break;
    }
    if (n == 0) break;
    // A write may take less than it was given, so the rest of the block is offered again from
    // done.
    for (ssize_t done = 0; done < n && rc == 0;) {
      ssize_t w = ::write(out, buffer + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0)
        rc = errno;
      else
        done += w;
    }
    if (rc != 0) break;
  }
  ::close(in);
  // The owner is set before the mode because chown may clear the set-user-ID and set-group-ID
  // bits. EPERM is let pass: an unprivileged process may not give files away, and the copy then
  // keeps its own owner.
  if (rc == 0 && ::fchown(out, st.st_uid, st.st_gid) != 0 && errno != EPERM)
    rc = errno;
  if (rc == 0 && ::fchmod(out, st.st_mode & 07777) != 0) rc = errno;
  if (rc == 0 && ::fsync(out) != 0) rc = errno;
  // The descriptor is closed even after a failure, but an earlier error is kept in preference to
  // the one from close.
  if (::close(out) != 0 && rc == 0) rc = errno;
  if (rc == 0 && ::rename(temp.c_str(), target.c_str()) != 0) rc = errno;
  if (rc != 0) {
    ::unlink(temp.c_str());
    return rc;
  }
  ::unlink(from.c_str());
  // An error from this sync comes after the switch: target already has the new text and from has
  // been unlinked.
  return SyncParent(target);
}

}  // namespace

Error MakeDirectories(FileSystem& files, const std::string& path) {
  FileStatus status;
  Error e = files.Stat(path, &status);
  if (e.ok()) return status.directory ? Error::kNone : Error::kNotADirectory;
  if (e != Error::kNotFound) return e;
  size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0)
    if (Error parent = MakeDirectories(files, path.substr(0, slash)))
      return parent;
  e = files.MakeDirectory(path);
  if (e && files.Stat(path, &status).ok() && status.directory)
    return Error::kNone;
  return e;
}

// Repeats Read until size bytes have arrived or the file ends, so a short count means the end. An
// error gives -1 even when some bytes were already read.
int64_t ReadFully(File& file, void* buffer, size_t size) {
  char* p = static_cast<char*>(buffer);
  size_t got = 0;
  while (got < size) {
    int64_t n = file.Read(p + got, size - got);
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(got);
}

KernelCopy CopyInKernel(File& in, File& out, int64_t limit) {
  int to = out.native_handle();
  if (to < 0) return KernelCopy::kUnsupported;
  const int64_t out_at = out.Position();
  if (out_at < 0) return KernelCopy::kUnsupported;
  int64_t step = kMaxKernelTransfer;
  if (int64_t asked = out.KernelTransferLimit(); asked > 0)
    step = std::min(step, asked);
  bool use_range = true;
  int64_t moved = 0;
  for (;;) {
    int64_t position = in.Position();
    HostRun run;
    if (position < 0 || !in.HostRunAt(position, &run) || run.fd < 0)
      return KernelCopy::kUnsupported;
    if (run.length == 0) return KernelCopy::kDone;
    if (moved >= limit) return KernelCopy::kMore;
    int64_t want = std::min(step, limit - moved);
    if (run.length > 0) want = std::min(want, run.length);
    off_t from = static_cast<off_t>(run.offset);
    off_t to_at = static_cast<off_t>(out_at + moved);
    ssize_t n = -1;
    if (use_range)
      n = ::copy_file_range(run.fd, &from, to, &to_at,
                            static_cast<size_t>(want), 0);
    else if (::lseek(to, to_at, SEEK_SET) == to_at)
      n = ::sendfile(to, run.fd, &from, static_cast<size_t>(want));
    if (n > 0) {
      // Both positions move by hand: the calls took offsets.
      out.WroteInKernel(out_at + moved, n);
      if (!in.Seek(position + n)) return KernelCopy::kUnsupported;
      moved += n;
      if (!out.Seek(out_at + moved)) return KernelCopy::kWriteFailed;
      continue;
    }
    // The end of a host file is the end of the copy; a run that ends early
    // is a short image, which the read path reports.
    if (n == 0)
      return run.length < 0 ? KernelCopy::kDone : KernelCopy::kUnsupported;
    if (errno == EINTR) continue;
    if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG)
      return KernelCopy::kWriteFailed;
    if (use_range && (errno == EXDEV || errno == ENOSYS || errno == EINVAL ||
                      errno == EOPNOTSUPP)) {
      use_range = false;  // across file systems, or an old kernel
      continue;
    }
    return KernelCopy::kUnsupported;
  }
}

std::unique_ptr<File> WrapHostDescriptor(int fd) {
  return std::make_unique<HostFile>(fd, false);
}

std::unique_ptr<File> WrapOpenedHostFile(int fd, int64_t size) {
  return std::make_unique<HostFile>(fd, true, size);
}

uint8_t HostAttributes(const std::string& host_path, bool directory,
                       unsigned mode) {
  char text[32] = {0};
  ssize_t n = ::getxattr(host_path.c_str(), kAttrName, text, sizeof text - 1);
  return AttributesFrom(text, n, directory, mode);
}

uint8_t HostAttributesAt(int dirfd, const char* name, const std::string& dir,
                         bool directory, unsigned mode, bool* at_call) {
  char text[32] = {0};
  if (*at_call) {
    XattrArgs args{reinterpret_cast<uintptr_t>(text), sizeof text - 1, 0};
    ssize_t n = ::syscall(SYS_getxattrat, dirfd, name, 0, kAttrName, &args,
                          sizeof args);
    // An older kernel, or a filter that refuses calls it does not know.
    if (n >= 0 || (errno != ENOSYS && errno != EPERM && errno != EINVAL))
      return AttributesFrom(text, n, directory, mode);
    *at_call = false;
  }
  return HostAttributes(dir + "/" + name, directory, mode);
}

Error HostStatus(const std::string& path, FileStatus* status) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return Error::FromSystem(errno);
  status->directory = S_ISDIR(st.st_mode);
  status->attributes = HostAttributes(path, status->directory, st.st_mode);
  status->size = status->directory ? 0 : st.st_size;
  status->mtime = st.st_mtime;
  status->device = st.st_dev;
  status->inode = st.st_ino;
  status->changed_ns =
      static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return Error::kNone;
}

Error ReplaceHostFile(const std::string& from, const std::string& to) {
  std::string target = to;
  struct stat st;
  // lstat sees the link itself, so a dangling link counts as existing and then fails in realpath
  // instead of being overwritten.
  bool replacing = ::lstat(to.c_str(), &st) == 0;
  if (replacing && S_ISLNK(st.st_mode)) {
    // Renaming over the link would turn it into a plain file and leave the
    // file it leads to with the old text.
    char buffer[PATH_MAX];
    if (!::realpath(to.c_str(), buffer)) return Error::FromSystem(errno);
    target = buffer;
    // st described the link until now; the owner, mode and device used below must be those of the
    // file it leads to.
    if (::stat(target.c_str(), &st) != 0) return Error::FromSystem(errno);
  }
  if (replacing) {
    // The rewritten file is the same file to everyone who could use it.
    if (::chown(from.c_str(), st.st_uid, st.st_gid) != 0 && errno != EPERM)
      return Error::FromSystem(errno);
    // Done after chown, which may clear set-ID bits, and before the rename, so that the new text
    // appears under its final name with the right mode.
    if (::chmod(from.c_str(), st.st_mode & 07777) != 0)
      return Error::FromSystem(errno);
  }
  if (replacing && target != to) {
    struct stat from_st;
    if (::stat(from.c_str(), &from_st) != 0) return Error::FromSystem(errno);
    // A link may lead to another file system, where no rename can reach:
    // the text then goes to a temporary file beside the link's target.
    if (from_st.st_dev != st.st_dev)
      return Error::FromSystem(ReplaceThroughSibling(from, target, st));
  }
  if (::rename(from.c_str(), target.c_str()) != 0)
    return Error::FromSystem(errno);
  return Error::FromSystem(SyncParent(target));
}

Error SetHostAttributes(const std::string& host_path, uint8_t attributes) {
  struct stat st;
  if (::stat(host_path.c_str(), &st) != 0) return Error::FromSystem(errno);
  mode_t mode = st.st_mode & 07777;
  // Read-only takes write permission from everyone, but clearing it gives it back to the owner
  // alone: 0664 becomes 0444 and then 0644.
  mode = (attributes & kReadOnly) ? (mode & ~0222) : (mode | S_IWUSR);
  if (::chmod(host_path.c_str(), mode) != 0) return Error::FromSystem(errno);
  uint8_t extra = attributes & (kHidden | kSystem | kArchive);
  if (extra == 0) {
    // No attribute to remove, or a file system without extended attributes, already amounts to the
    // wanted state. Storing a nonzero value below has no such allowance.
    if (::removexattr(host_path.c_str(), kAttrName) != 0 && errno != ENODATA &&
        errno != ENOTSUP)
      return Error::FromSystem(errno);
    return Error::kNone;
  }
  char text[8];
  snprintf(text, sizeof text, "0x%x", extra);
  // Stored without a terminating zero, which HostAttributes adds on reading. The mode has already
  // been changed if this fails.
  if (::setxattr(host_path.c_str(), kAttrName, text, strlen(text), 0) != 0)
    return Error::FromSystem(errno);
  return Error::kNone;
}

Error HostFileSystem::OpenRead(const std::string& path,
                               std::unique_ptr<File>* file) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Error::FromSystem(errno);
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return Error::kIsADirectory;
  }
  *file = std::make_unique<HostFile>(fd, false);
  return Error::kNone;
}

Error HostFileSystem::Create(const std::string& path, bool exclusive,
                             std::unique_ptr<File>* file) {
  int flags = O_RDWR | O_CREAT | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC);
  struct stat st;
  if (!exclusive && ::stat(path.c_str(), &st) == 0 && !(st.st_mode & S_IWUSR))
    return Error::kAccessDenied;
  int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) return Error::FromSystem(errno);
  *file = std::make_unique<HostFile>(fd, false);
  return Error::kNone;
}

Error HostFileSystem::OpenReadWrite(const std::string& path,
                                    std::unique_ptr<File>* file) {
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return Error::FromSystem(errno);
  *file = std::make_unique<HostFile>(fd, false);
  return Error::kNone;
}

Error HostFileSystem::Stat(const std::string& path, FileStatus* status) {
  return HostStatus(path, status);
}

Error HostFileSystem::List(const std::string& directory,
                           std::vector<DirEntry>* entries) {
  entries->clear();
  DIR* dir = ::opendir(directory.c_str());
  if (!dir) return Error::FromSystem(errno);
  while (dirent* d = ::readdir(dir)) {
    std::string name = d->d_name;
    if (name == "." || name == "..") continue;
    DirEntry entry;
    entry.name = name;
    // An entry that cannot be examined, such as a dangling link or a file deleted since readdir
    // named it, is left out without failing the listing.
    if (Stat(directory + "/" + name, &entry.status)) continue;
    entries->push_back(std::move(entry));
  }
  ::closedir(dir);
  // readdir has no useful order. Names that differ just in case fall back to a byte comparison, so
  // "README" comes before "readme" each time.
  std::sort(entries->begin(), entries->end(),
            [](const DirEntry& a, const DirEntry& b) {
              int c = strcasecmp(a.name.c_str(), b.name.c_str());
              return c != 0 ? c < 0 : a.name < b.name;
            });
  return Error::kNone;
}

Error SetHostModTime(const std::string& host_path, int64_t mtime) {
  timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(mtime);
  times[1].tv_nsec = 0;
  return Error::FromSystem(
      ::utimensat(AT_FDCWD, host_path.c_str(), times, 0) == 0 ? 0 : errno);
}

Error HostFileSystem::SetModTime(const std::string& path, int64_t mtime) {
  return SetHostModTime(path, mtime);
}

Error HostFileSystem::SetAttributes(const std::string& path,
                                    uint8_t attributes) {
  return SetHostAttributes(path, attributes);
}

Error HostFileSystem::Remove(const std::string& path) {
  // unlink does not remove directories on Linux; they come back as an error.
  return Error::FromSystem(::unlink(path.c_str()) == 0 ? 0 : errno);
}

Error HostFileSystem::Rename(const std::string& from, const std::string& to) {
  // A DOS rename refuses an existing target.
  struct stat st;
  // The host's rename would silently replace an existing file. lstat makes a dangling link count
  // as a target too.
  if (::lstat(to.c_str(), &st) == 0) return Error::kExists;
  return Error::FromSystem(::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno);
}

Error HostFileSystem::Replace(const std::string& from, const std::string& to) {
  return ReplaceHostFile(from, to);
}

Error HostFileSystem::MakeDirectory(const std::string& path) {
  return Error::FromSystem(::mkdir(path.c_str(), 0777) == 0 ? 0 : errno);
}

}  // namespace host::drives
