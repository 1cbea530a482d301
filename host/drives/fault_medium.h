// SPDX-License-Identifier: GPL-3.0-or-later
// Faults on demand over any medium, for tests: calls that fail, writes that
// fail, stop short or take their time, reads that fail. The memory medium
// beneath gives a full disk by its capacity; a directory medium beneath lets
// a test slow a real disk down.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "host/drives/medium.h"

namespace host::drives {

/// The medium calls a fault can be put on.
enum class MediumCall {
  kOpenRead,
  kCreate,
  kOpenReadWrite,
  kLookup,
  kList,
  kSetModTime,
  kSetAttributes,
  kRemove,
  kRename,
  kReplace,
  kMakeDirectory,
};

/// The faults to make; each hook may be left empty.
struct Faults {
  /// Asked before each call with its (first) path: an error fails the call
  /// with it, as a refused create (kAccessDenied) or a failing rename (kIo)
  /// does. Also a place to note what was called.
  std::function<Error(MediumCall call, const MediumPath& path)> call;
  /// Asked before each write to a file opened through the medium, with its
  /// byte count: the count to pass on (fewer: a short write), or -1 to fail
  /// the write with ENOSPC. A slow disk sleeps here.
  std::function<int64_t(size_t n)> write;
  /// Asked before each read, the same way; -1 fails the read with EIO.
  std::function<int64_t(size_t n)> read;
};

/// A medium that consults `faults` (which it does not own, so a test may
/// change them between calls) before passing each call to `inner`.
class FaultMedium : public Medium {
 public:
  FaultMedium(std::unique_ptr<Medium> inner, const Faults* faults)
      : inner_(std::move(inner)), faults_(faults) {}

  bool Label(std::string* label) override { return inner_->Label(label); }
  bool FreeSpace(Allocation* allocation) override {
    return inner_->FreeSpace(allocation);
  }
  Error Lookup(MediumPath* path, FileStatus* status) override;
  bool HostPath(const MediumPath& path, std::string* host_path) override {
    return inner_->HostPath(path, host_path);
  }

  Error OpenRead(const MediumPath& path, std::unique_ptr<File>* file) override;
  Error Create(const MediumPath& path, bool exclusive,
               std::unique_ptr<File>* file) override;
  Error OpenReadWrite(const MediumPath& path,
                      std::unique_ptr<File>* file) override;
  Error List(const MediumPath& directory,
             std::vector<DirEntry>* entries) override;
  Error SetModTime(const MediumPath& path, int64_t mtime) override;
  Error SetAttributes(const MediumPath& path, uint8_t attributes) override;
  Error Remove(const MediumPath& path) override;
  Error Rename(const MediumPath& from, const MediumPath& to) override;
  Error Replace(const MediumPath& from, const MediumPath& to) override;
  Error MakeDirectory(const MediumPath& path) override;
  Error RemoveDirectory(const MediumPath& path) override {
    return inner_->RemoveDirectory(path);
  }

 private:
  Error Fail(MediumCall call, const MediumPath& path) const;
  Error Wrap(Error rc, std::unique_ptr<File>* file) const;

  std::unique_ptr<Medium> inner_;
  const Faults* faults_;
};

}  // namespace host::drives
