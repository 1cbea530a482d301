// SPDX-License-Identifier: GPL-3.0-or-later
// Recorded files: the hash follows the writing, and the record of the file
// is completed when it is closed.
#include "install/record/recorded_file.h"

#include "install/record/file_hash.h"
#include "install/record/recording_drives.h"

namespace install::record {

namespace d = host::drives;

RecordedFile::RecordedFile(std::unique_ptr<d::File> file,
                           RecordingDrives* drives, int64_t change,
                           FilePlace where, int64_t progress_step)
    : file_(std::move(file)),
      drives_(drives),
      change_(change),
      where_(std::move(where)),
      host_(file_->native_handle() >= 0),
      hash_(std::make_unique<Digest>()),
      progress_step_(progress_step),
      next_progress_(progress_step) {}

RecordedFile::~RecordedFile() {
  EndBackground();
  // Made empty by Create and written in order, the file is as long as
  // what was written: no status query needed.
  const int64_t size = in_order_ ? written_ : file_->Size();
  if (in_order_ && size == written_) {
    if (hashed_ == size) {
      drives_->Written(change_, where_, hash_->HexDigest(), size);
      return;
    }
    // The rest is read back on the hashing thread, through this descriptor.
    if (host_) {
      drives_->HashLater(change_, std::move(where_), std::move(file_),
                         std::move(hash_), hashed_, size);
      return;
    }
  }
  // A file that cannot be read back stays without its completion, which
  // undoing treats as a file whose writing never ended.
  std::string digest;
  int64_t total = 0;
  if (file_->Seek(0) && HashRest(*file_, &digest, &total) && total == size)
    drives_->Written(change_, where_, digest, size);
}

int64_t RecordedFile::Read(void* buffer, size_t n) {
  int64_t got = file_->Read(buffer, n);
  if (got > 0) position_ += got;
  return got;
}

int64_t RecordedFile::Write(const void* buffer, size_t n) {
  int64_t put = file_->Write(buffer, n);
  if (put <= 0) return put;
  if (in_order_ && position_ == written_) {
    // The bytes are in hand: hashed now when everything before them is,
    // else read back with the bytes before them.
    if (!background_ && hashed_ == written_ && written_ + put > kKernelHashStep)
      background_ = std::make_unique<BackgroundHash>(
          hash_.get(), hashed_, host_ ? this : nullptr, progress_step_);
    if (background_) {
      background_->Feed(buffer, static_cast<size_t>(put));
    } else if (hashed_ == written_) {
      hash_->Update(buffer, static_cast<size_t>(put));
      hashed_ += put;
    }
    written_ += put;
    if (background_) hashed_ = written_;
    StartWhenLarge();
    NoteProgress();
  } else {
    in_order_ = false;
  }
  position_ += put;
  return put;
}

bool RecordedFile::Seek(int64_t offset) {
  if (!file_->Seek(offset)) {
    in_order_ = false;
    return false;
  }
  position_ = offset;
  return true;
}

void RecordedFile::WroteInKernel(int64_t offset, int64_t length) {
  position_ = offset + length;
  if (in_order_ && offset == written_) {
    written_ += length;
    if (background_) {
      background_->WrittenTo(written_);
      hashed_ = written_;
    } else {
      StartWhenLarge();
    }
    NoteProgress();
  } else {
    in_order_ = false;
  }
}

void RecordedFile::EndBackground() {
  if (background_ && !background_->Finish()) in_order_ = false;
  background_.reset();
}

void RecordedFile::StartWhenLarge() {
  if (background_ || !host_ || written_ - hashed_ <= kKernelHashStep) return;
  background_ = std::make_unique<BackgroundHash>(hash_.get(), hashed_, this,
                                                 progress_step_);
  background_->WrittenTo(written_);
  hashed_ = written_;
}

void RecordedFile::NoteProgress() {
  if (progress_step_ <= 0) return;
  int64_t bytes = 0;
  std::string digest;
  if (background_) {
    // The proof lags the writing by less than two steps: the hash is waited
    // for once it is further behind (which a kernel copy may outrun).
    const int64_t due = (written_ / progress_step_ - 1) * progress_step_;
    if (due >= next_progress_) background_->WaitFor(due);
    if (!background_->TakeMark(&bytes, &digest)) return;
  } else {
    if (hashed_ < next_progress_ || hashed_ != written_) return;
    bytes = hashed_;
    digest = hash_->HexDigestSoFar();
  }
  next_progress_ = (bytes / progress_step_ + 1) * progress_step_;
  drives_->Progress(change_, where_, bytes, digest);
}

}  // namespace install::record
