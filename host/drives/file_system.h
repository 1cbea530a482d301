// SPDX-License-Identifier: GPL-3.0-or-later
// File access behind one interface: host paths (HostFileSystem) or DOS paths
// on mapped drives (DriveTable) answer the same calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "host/error.h"

namespace host::drives {

/// DOS attribute bits, as kept in a FAT directory entry and in user.DOSATTRIB.
enum Attribute : uint8_t {
  kReadOnly = 0x01,
  kHidden = 0x02,
  kSystem = 0x04,
  kVolumeLabel = 0x08,
  kDirectory = 0x10,
  kArchive = 0x20,
};

/// What a status query tells about one file or directory.
struct FileStatus {
  bool directory = false;  ///< True for a directory.
  uint8_t attributes =
      0;              ///< DOS attribute byte; kDirectory set for directories.
  int64_t size = 0;   ///< Size in bytes (0 for directories).
  int64_t mtime = 0;  ///< Last-write time, seconds since 1970-01-01 UTC.
  /// On a host directory: the file's device and inode, and the time of its
  /// last change of any kind (contents, size, attributes, dates, names) in
  /// nanoseconds since 1970, which the host stamps on every such change; so
  /// the same three values mean the same file, unchanged. All 0 where the
  /// medium keeps none.
  uint64_t device = 0, inode = 0;
  int64_t changed_ns = 0;
};

/// One entry of a directory listing.
struct DirEntry {
  std::string name;   ///< The entry's name as the medium spells it.
  FileStatus status;  ///< Its attributes, size and date.
};

/// Where a run of a file's bytes lies in a host file: from `offset` of the
/// descriptor `fd` on, `length` bytes in a row (-1: up to that file's end).
struct HostRun {
  int fd = -1;
  int64_t offset = 0;
  int64_t length = 0;
};

/// One open file. Every call reports failure instead of throwing.
class File {
 public:
  virtual ~File() = default;
  /// Reads up to n bytes at the current position; returns the count read (0 at
  /// the end of the file) or -1 on an error, which error() then tells.
  virtual int64_t Read(void* buffer, size_t n) = 0;
  /// Reads up to n bytes at `offset` without moving the position or
  /// touching the file's state, so that another thread may read a file while
  /// this one writes it; the count read (0 at the end) or -1, also when the
  /// file cannot (the default).
  virtual int64_t ReadAt(int64_t /*offset*/, void* /*buffer*/,
                         size_t /*n*/) const {
    return -1;
  }
  /// Writes n bytes at the current position; returns the count written (less
  /// than n when the disk is full) or -1 on an error, which error() then
  /// tells.
  virtual int64_t Write(const void* buffer, size_t n) = 0;
  /// Moves to an absolute offset; false on failure.
  virtual bool Seek(int64_t offset) = 0;
  /// The file's length in bytes, or -1.
  virtual int64_t Size() = 0;
  /// The current offset.
  virtual int64_t Position() = 0;
  /// Flushes written data to stable storage; false on failure.
  virtual bool Sync() { return true; }
  /// Why the last call that failed did.
  virtual Error error() const { return Error::kIo; }
  /// Sets the last-write time (seconds since 1970-01-01 UTC) of the open
  /// file; writes after it move it again. kUnsupported when only its path
  /// can set it.
  virtual Error SetModTime(int64_t) { return Error::kUnsupported; }
  /// The host file descriptor behind the file, or -1 when there is none (a
  /// file inside a disk image). Lets copies use kernel-side transfers.
  virtual int native_handle() const { return -1; }
  /// Where the bytes from `position` on lie in a host file, so that copies
  /// can move them inside the kernel: a run of length 0 at the end of the
  /// file; false when they lie in no host file (memory, decoded or damaged
  /// data), and the file must be read.
  virtual bool HostRunAt(int64_t /*position*/, HostRun* /*run*/) {
    return false;
  }
  /// Told by CopyInKernel after each kernel transfer into this file's
  /// descriptor: `length` bytes now lie at `offset`, and the position is
  /// past them. A wrapper that follows what is written (to hash it) learns
  /// here of the bytes that never passed through Write.
  virtual void WroteInKernel(int64_t /*offset*/, int64_t /*length*/) {}
  /// The most bytes one kernel transfer into this file should move, so that
  /// such a wrapper can work on what is written while the copy goes on; 0
  /// for no limit of its own.
  virtual int64_t KernelTransferLimit() const { return 0; }
};

/// Reads until size bytes are in or the file ends: the count, or -1 on a
/// read error.
int64_t ReadFully(File& file, void* buffer, size_t size);

class FileSystem;
/// Makes the directory path of `files` and every missing parent (mkdir -p).
/// kNone when it is a directory afterwards, made meanwhile by someone else
/// included; kNotADirectory when a file stands in the way.
Error MakeDirectories(FileSystem& files, const std::string& path);

/// How CopyInKernel ended.
enum class KernelCopy {
  kDone,         ///< Everything from in's position on is at out's position on.
  kMore,         ///< `limit` bytes moved, and more are left.
  kUnsupported,  ///< No kernel call could move the next bytes (no host file
                 ///< behind them, a refusal, a read error): the caller copies
                 ///< the rest itself from where the positions now stand.
  kWriteFailed,  ///< The disk of out is full.
};

/// Moves the bytes of `in` from its position on to `out` inside the kernel,
/// run by run as in's HostRunAt gives them, with as few calls as the kernel
/// allows; at most about `limit` bytes before it returns kMore. Both
/// positions advance by what was moved.
KernelCopy CopyInKernel(File& in, File& out, int64_t limit);

/// File operations on one naming scheme. Every call returns Error::kNone on
/// success or the Error that says why not (kNotFound, kAccessDenied,
/// kExists, kNoSpace, kReadOnly, kNameTooLong, ...); its text() names the
/// problem for messages.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  /// Opens an existing file read-only.
  virtual Error OpenRead(const std::string& path,
                         std::unique_ptr<File>* file) = 0;
  /// Creates a file for reading and writing, truncating an existing one. An
  /// existing read-only file gives kAccessDenied. With exclusive set, an
  /// existing file of that name gives kExists and is left alone. A new file has
  /// ordinary attributes.
  virtual Error Create(const std::string& path, bool exclusive,
                       std::unique_ptr<File>* file) = 0;
  /// Create for a file that is to hold `size` bytes once written (-1 when
  /// that is not known), for layers that note it; `contents` is all of
  /// them when the caller has them in hand before writing (else empty).
  /// The same as Create otherwise.
  virtual Error CreateToHold(const std::string& path, bool exclusive,
                             int64_t /*size*/,
                             std::span<const uint8_t> /*contents*/,
                             std::unique_ptr<File>* file) {
    return Create(path, exclusive, file);
  }
  /// Opens an existing file for reading and writing without truncating it.
  virtual Error OpenReadWrite(const std::string& path,
                              std::unique_ptr<File>* file) = 0;
  /// Status of a file or directory; kNotFound when there is none. The root of a
  /// drive is a directory.
  virtual Error Stat(const std::string& path, FileStatus* status) = 0;
  /// Lists a directory. A FAT image lists in directory-entry order ("." and
  /// ".." included in subdirectories); a host directory lists in
  /// case-insensitive name order and adds "." and ".." first in
  /// subdirectories, as the old system did. Volume-label entries are never
  /// listed.
  virtual Error List(const std::string& directory,
                     std::vector<DirEntry>* entries) = 0;
  /// Sets the last-write time (seconds since 1970-01-01 UTC).
  virtual Error SetModTime(const std::string& path, int64_t mtime) = 0;
  /// Sets the DOS attributes (read-only, hidden, system, archive).
  virtual Error SetAttributes(const std::string& path, uint8_t attributes) = 0;
  /// Deletes a file (not a directory).
  virtual Error Remove(const std::string& path) = 0;
  /// Renames a file or directory; kExists when the new name exists.
  virtual Error Rename(const std::string& from, const std::string& to) = 0;
  /// Moves a file over another in one atomic step: at every instant `to`
  /// names either its old or its new contents. The directory entry is made
  /// durable before returning.
  virtual Error Replace(const std::string& from, const std::string& to) = 0;
  /// Creates one directory; kExists when it exists.
  virtual Error MakeDirectory(const std::string& path) = 0;
};

/// Plain host paths, for the tools and for tests.
class HostFileSystem : public FileSystem {
 public:
  Error OpenRead(const std::string& path, std::unique_ptr<File>* file) override;
  Error Create(const std::string& path, bool exclusive,
               std::unique_ptr<File>* file) override;
  Error OpenReadWrite(const std::string& path,
                      std::unique_ptr<File>* file) override;
  Error Stat(const std::string& path, FileStatus* status) override;
  Error List(const std::string& directory,
             std::vector<DirEntry>* entries) override;
  Error SetModTime(const std::string& path, int64_t mtime) override;
  Error SetAttributes(const std::string& path, uint8_t attributes) override;
  Error Remove(const std::string& path) override;
  Error Rename(const std::string& from, const std::string& to) override;
  Error Replace(const std::string& from, const std::string& to) override;
  Error MakeDirectory(const std::string& path) override;
};

/// A File over an open host descriptor, which it closes.
std::unique_ptr<File> WrapHostDescriptor(int fd);
/// The same over a regular file just opened (at offset 0): its offset is
/// kept by the File, so seeks cost no host call until a read or write.
/// `size`, when not -1, is the length a status of the descriptor taken as it
/// was opened gave: the first Size() answers it without asking again (a copy
/// asks once, as it begins); later ones ask the host.
std::unique_ptr<File> WrapOpenedHostFile(int fd, int64_t size = -1);

/// Reads the DOS attribute byte of a host file: read-only from the write
/// permission, hidden/system/archive from user.DOSATTRIB where present.
uint8_t HostAttributes(const std::string& host_path, bool directory,
                       unsigned mode);
/// HostAttributes of the entry `name` of the host directory `dir`, open as
/// dirfd: asked at the descriptor in one call when *at_call is true and the
/// kernel has that call (else *at_call is made false), by path otherwise.
uint8_t HostAttributesAt(int dirfd, const char* name, const std::string& dir,
                         bool directory, unsigned mode, bool* at_call);
/// The status of a host file or directory (stat(2) and HostAttributes).
Error HostStatus(const std::string& host_path, FileStatus* status);
/// Moves the host file `from` over `to` in one rename, as Replace does. When
/// `to` is a symbolic link, the file it leads to is replaced and the link
/// stays (through a copy of `from` in a temporary file beside that file when
/// it lies on another file system); the new file takes the permission bits and,
/// where the process may give it, the owner of the file it replaces. The
/// directory entry is made durable before returning.
Error ReplaceHostFile(const std::string& from, const std::string& to);
/// Stores DOS attributes on a host file (write permission and
/// user.DOSATTRIB).
Error SetHostAttributes(const std::string& host_path, uint8_t attributes);

/// Sets the last-write time of a host file or directory (seconds since the
/// epoch), leaving its access time as it is.
Error SetHostModTime(const std::string& host_path, int64_t mtime);

}  // namespace host::drives
