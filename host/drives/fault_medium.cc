// Faults on demand over a medium.
#include "host/drives/fault_medium.h"

#include <errno.h>

namespace host::drives {
namespace {

// A file whose reads and writes ask the hooks first. It hides the host
// descriptor of the file beneath, so copies take the plain read and write
// path that the hooks see.
class FaultFile : public File {
 public:
  FaultFile(std::unique_ptr<File> inner, const Faults* faults)
      : inner_(std::move(inner)), faults_(faults) {}
  int64_t Read(void* buffer, size_t n) override {
    if (faults_->read) {
      int64_t allowed = faults_->read(n);
      if (allowed < 0) {
        errno = EIO;
        return -1;
      }
      if (static_cast<size_t>(allowed) < n) n = static_cast<size_t>(allowed);
    }
    return inner_->Read(buffer, n);
  }
  int64_t Write(const void* buffer, size_t n) override {
    if (faults_->write) {
      int64_t allowed = faults_->write(n);
      if (allowed < 0) {
        errno = ENOSPC;
        return -1;
      }
      if (static_cast<size_t>(allowed) < n) n = static_cast<size_t>(allowed);
    }
    return inner_->Write(buffer, n);
  }
  bool Seek(int64_t offset) override { return inner_->Seek(offset); }
  int64_t Size() override { return inner_->Size(); }
  int64_t Position() override { return inner_->Position(); }
  bool Sync() override { return inner_->Sync(); }

 private:
  std::unique_ptr<File> inner_;
  const Faults* faults_;
};

}  // namespace

int FaultMedium::Fail(MediumCall call, const MediumPath& path) const {
  return faults_->call ? faults_->call(call, path) : 0;
}

int FaultMedium::Wrap(int rc, std::unique_ptr<File>* file) const {
  if (rc == 0) *file = std::make_unique<FaultFile>(std::move(*file), faults_);
  return rc;
}

int FaultMedium::Lookup(MediumPath* path, FileStatus* status) {
  if (int rc = Fail(MediumCall::kLookup, *path)) return rc;
  return inner_->Lookup(path, status);
}

int FaultMedium::OpenRead(const MediumPath& path, std::unique_ptr<File>* file) {
  if (int rc = Fail(MediumCall::kOpenRead, path)) return rc;
  return Wrap(inner_->OpenRead(path, file), file);
}

int FaultMedium::Create(const MediumPath& path, bool exclusive,
                        std::unique_ptr<File>* file) {
  if (int rc = Fail(MediumCall::kCreate, path)) return rc;
  return Wrap(inner_->Create(path, exclusive, file), file);
}

int FaultMedium::OpenReadWrite(const MediumPath& path,
                               std::unique_ptr<File>* file) {
  if (int rc = Fail(MediumCall::kOpenReadWrite, path)) return rc;
  return Wrap(inner_->OpenReadWrite(path, file), file);
}

int FaultMedium::List(const MediumPath& directory,
                      std::vector<DirEntry>* entries) {
  if (int rc = Fail(MediumCall::kList, directory)) return rc;
  return inner_->List(directory, entries);
}

int FaultMedium::SetModTime(const MediumPath& path, int64_t mtime) {
  if (int rc = Fail(MediumCall::kSetModTime, path)) return rc;
  return inner_->SetModTime(path, mtime);
}

int FaultMedium::SetAttributes(const MediumPath& path, uint8_t attributes) {
  if (int rc = Fail(MediumCall::kSetAttributes, path)) return rc;
  return inner_->SetAttributes(path, attributes);
}

int FaultMedium::Remove(const MediumPath& path) {
  if (int rc = Fail(MediumCall::kRemove, path)) return rc;
  return inner_->Remove(path);
}

int FaultMedium::Rename(const MediumPath& from, const MediumPath& to) {
  if (int rc = Fail(MediumCall::kRename, from)) return rc;
  return inner_->Rename(from, to);
}

int FaultMedium::Replace(const MediumPath& from, const MediumPath& to) {
  if (int rc = Fail(MediumCall::kReplace, from)) return rc;
  return inner_->Replace(from, to);
}

int FaultMedium::MakeDirectory(const MediumPath& path) {
  if (int rc = Fail(MediumCall::kMakeDirectory, path)) return rc;
  return inner_->MakeDirectory(path);
}

}  // namespace host::drives
