// SPDX-License-Identifier: GPL-3.0-or-later
// Faults on demand over a medium.
#include "host/drives/fault_medium.h"

namespace host::drives {
namespace {

// A file whose reads and writes ask the hooks first. It hides the host
// descriptor of the file beneath, so copies take the plain read and write
// path that the hooks see.
class FaultFile : public File {
 public:
  // The faults pointer is borrowed, so the Faults must outlive each open file as well as the
  // medium. Hooks are looked up afresh on each read or write, so swapping one also affects files
  // already open.
  FaultFile(std::unique_ptr<File> inner, const Faults* faults)
      : inner_(std::move(inner)), faults_(faults) {}
  int64_t Read(void* buffer, size_t n) override {
    if (faults_->read) {
      int64_t allowed = faults_->read(n);
      // Any negative answer counts as failure, not just -1. The file beneath is not called, so its
      // position stays where it was.
      if (allowed < 0) {
        error_ = Error::kIo;
        return -1;
      }
      // The hook can only shrink the request: with n = 512, an answer of 100 reads at most 100
      // bytes, while 4096 leaves n at 512. The cast relies on negative answers having returned
      // above.
      if (static_cast<size_t>(allowed) < n) n = static_cast<size_t>(allowed);
    }
    return inner_->Read(buffer, n);
  }
  int64_t Write(const void* buffer, size_t n) override {
    if (faults_->write) {
      int64_t allowed = faults_->write(n);
      if (allowed < 0) {
        error_ = Error::kNoSpace;
        return -1;
      }
      if (static_cast<size_t>(allowed) < n) n = static_cast<size_t>(allowed);
    }
    // The caller gets the count from the file beneath, so a request cut from 512 to 100 reports at
    // most 100, which is how a short write shows.
    return inner_->Write(buffer, n);
  }
  bool Seek(int64_t offset) override { return inner_->Seek(offset); }
  int64_t Size() override { return inner_->Size(); }
  int64_t Position() override { return inner_->Position(); }
  bool Sync() override { return inner_->Sync(); }
  Error error() const override { return error_ ? error_ : inner_->error(); }
  // This goes straight to the open file; the call hook sees only the medium's SetModTime, which
  // takes a path.
  Error SetModTime(int64_t mtime) override { return inner_->SetModTime(mtime); }

 private:
  std::unique_ptr<File> inner_;
  const Faults* faults_;
  Error error_;  // set when a hook failed the call
};

}  // namespace

Error FaultMedium::Fail(MediumCall call, const MediumPath& path) const {
  // Calling an empty std::function would throw, so an unset hook is taken as no fault.
  return faults_->call ? faults_->call(call, path) : Error::kNone;
}

Error FaultMedium::Wrap(Error rc, std::unique_ptr<File>* file) const {
  // The medium beneath has already filled *file, since its call is evaluated as the argument rc.
  // On an error nothing is wrapped and *file stays as that call left it.
  if (rc.ok()) *file = std::make_unique<FaultFile>(std::move(*file), faults_);
  return rc;
}

Error FaultMedium::Lookup(MediumPath* path, FileStatus* status) {
  // The hook runs first, so it sees the path as the caller gave it, and a fault leaves both
  // outputs untouched.
  if (Error rc = Fail(MediumCall::kLookup, *path)) return rc;
  return inner_->Lookup(path, status);
}

Error FaultMedium::OpenRead(const MediumPath& path,
                            std::unique_ptr<File>* file) {
  if (Error rc = Fail(MediumCall::kOpenRead, path)) return rc;
  return Wrap(inner_->OpenRead(path, file), file);
}

Error FaultMedium::Create(const MediumPath& path, bool exclusive,
                          std::unique_ptr<File>* file) {
  // A fault here returns before the medium beneath can create or truncate anything.
  if (Error rc = Fail(MediumCall::kCreate, path)) return rc;
  return Wrap(inner_->Create(path, exclusive, file), file);
}

Error FaultMedium::OpenReadWrite(const MediumPath& path,
                                 std::unique_ptr<File>* file) {
  if (Error rc = Fail(MediumCall::kOpenReadWrite, path)) return rc;
  return Wrap(inner_->OpenReadWrite(path, file), file);
}

Error FaultMedium::List(const MediumPath& directory,
                        std::vector<DirEntry>* entries) {
  if (Error rc = Fail(MediumCall::kList, directory)) return rc;
  return inner_->List(directory, entries);
}

Error FaultMedium::SetModTime(const MediumPath& path, int64_t mtime) {
  if (Error rc = Fail(MediumCall::kSetModTime, path)) return rc;
  return inner_->SetModTime(path, mtime);
}

Error FaultMedium::SetAttributes(const MediumPath& path, uint8_t attributes) {
  if (Error rc = Fail(MediumCall::kSetAttributes, path)) return rc;
  return inner_->SetAttributes(path, attributes);
}

Error FaultMedium::Remove(const MediumPath& path) {
  if (Error rc = Fail(MediumCall::kRemove, path)) return rc;
  return inner_->Remove(path);
}

Error FaultMedium::Rename(const MediumPath& from, const MediumPath& to) {
  // The hook is given only the old name, so a fault cannot be chosen by the destination.
  if (Error rc = Fail(MediumCall::kRename, from)) return rc;
  return inner_->Rename(from, to);
}

Error FaultMedium::Replace(const MediumPath& from, const MediumPath& to) {
  // Replace has its own call kind, so a hook can fail it while letting Rename through.
  if (Error rc = Fail(MediumCall::kReplace, from)) return rc;
  return inner_->Replace(from, to);
}

Error FaultMedium::MakeDirectory(const MediumPath& path) {
  if (Error rc = Fail(MediumCall::kMakeDirectory, path)) return rc;
  return inner_->MakeDirectory(path);
}

}  // namespace host::drives
