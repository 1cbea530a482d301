// Recording drives: each change written to the manifest before it is made
// (and marked failed when it fails), so that a run killed at any moment has
// recorded everything it changed; files opened by Create hash what they are
// given and complete their record when closed.
#include "install/record/recording_drives.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "host/text/ascii.h"
#include "install/record/digest.h"
#include "install/record/line_diff.h"

namespace install::record {
namespace {

namespace d = host::drives;

// System files are a few kilobytes; a text longer than this is recorded
// by its hashes and saved copy only, without line edits.
constexpr size_t kMaxDiffBytes = 1u << 20;
constexpr size_t kReadChunk = 1u << 16;

// Hashes a file from its position to its end, in chunks. With text given,
// also collects the contents while they stay under kMaxDiffBytes (*text is
// left empty and *whole false past that). False when a read fails.
bool HashRest(d::File& file, std::string* sha, int64_t* size,
              std::string* text = nullptr, bool* whole = nullptr) {
  Digest hash;
  std::vector<char> buffer(kReadChunk);
  int64_t total = 0;
  if (whole) *whole = true;
  for (;;) {
    int64_t got = file.Read(buffer.data(), buffer.size());
    if (got < 0) return false;
    if (got == 0) break;
    hash.Update(buffer.data(), static_cast<size_t>(got));
    total += got;
    if (text && *whole) {
      if (text->size() + static_cast<size_t>(got) > kMaxDiffBytes) {
        *whole = false;
        text->clear();
      } else {
        text->append(buffer.data(), static_cast<size_t>(got));
      }
    }
  }
  *sha = hash.HexDigest();
  *size = total;
  return true;
}

// The same for a file named by its path on the drives, from its start.
bool HashFile(d::Drives* drives, const std::string& path, std::string* sha,
              int64_t* size, std::string* text = nullptr,
              bool* whole = nullptr) {
  std::unique_ptr<d::File> file;
  if (drives->OpenRead(path, &file)) return false;
  return HashRest(*file, sha, size, text, whole);
}

// Bytes a kernel transfer into a recorded file moves at most, and the bytes
// hashed on the calling thread before a thread of its own takes over: a
// file this small is hashed in one go, a larger one beside its copy or its
// expansion. Fed bytes wait for the hash in a ring of kHashRing bytes.
constexpr int64_t kKernelHashStep = int64_t{16} << 20;
constexpr size_t kHashChunk = size_t{256} << 10;
constexpr size_t kHashRing = size_t{4} << 20;
// Closed files waiting for their hash: each holds a descriptor.
constexpr size_t kMaxPendingHashes = 32;
constexpr size_t kHashWakeBatch = 8;

// Hashes what is written to a file, in order, on a thread of its own, from
// a ring of fixed size. Bytes the caller writes it hands over (Feed: they
// are copied into the ring; it waits while the ring is full). Bytes the
// caller does not see (a kernel copy, or what was written before the hash
// began) it announces (WrittenTo), and a second thread reads them back into
// the ring through a descriptor of its own. Reading back and hashing then
// overlap: the hash alone takes as long as the copy.
class BackgroundHash {
 public:
  /// Hashes from `from` on; reader (null when nothing is to be read back)
  /// stands at `from`.
  BackgroundHash(Digest* hash, int64_t from, std::unique_ptr<d::File> reader)
      : hash_(hash),
        hashed_(from),
        filled_(from),
        announced_(from),
        reader_(std::move(reader)),
        reader_at_(from),
        ring_(kHashRing) {
    thread_ = std::thread([this] { Run(); });
    if (reader_) filler_ = std::thread([this] { Fill(); });
  }
  ~BackgroundHash() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    WakeAll();
    if (filler_.joinable()) filler_.join();
    thread_.join();
  }
  /// The file is written up to end, by bytes that are to be read back.
  void WrittenTo(int64_t end) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      announced_ = end;
    }
    announced_more_.notify_one();
  }
  /// Hands over the next n bytes, which follow everything announced.
  void Feed(const void* data, size_t n) {
    const char* p = static_cast<const char*>(data);
    const int64_t capacity = static_cast<int64_t>(ring_.size());
    while (n > 0) {
      std::unique_lock<std::mutex> lock(mutex_);
      // Once what is to be read back is in the ring, the filler is idle and
      // the free room is this thread's.
      room_or_done_.wait(lock, [&] {
        return failed_ ||
               (filled_ == announced_ && filled_ - hashed_ < capacity);
      });
      if (failed_) return;  // Finish reports it
      const int64_t at = filled_ % capacity;
      const size_t chunk = static_cast<size_t>(
          std::min<int64_t>({static_cast<int64_t>(n),
                             capacity - (filled_ - hashed_), capacity - at}));
      lock.unlock();
      memcpy(ring_.data() + at, p, chunk);
      lock.lock();
      filled_ += static_cast<int64_t>(chunk);
      announced_ = filled_;
      lock.unlock();
      filled_more_.notify_one();
      p += chunk;
      n -= chunk;
    }
  }
  /// Waits until everything written is hashed; false when a read failed.
  bool Finish() {
    std::unique_lock<std::mutex> lock(mutex_);
    room_or_done_.wait(lock, [&] { return failed_ || hashed_ == announced_; });
    return !failed_;
  }

 private:
  void WakeAll() {
    announced_more_.notify_all();
    filled_more_.notify_all();
    room_or_done_.notify_all();
  }
  // The filling thread: reads back what is announced and not yet in the
  // ring, into its free room.
  void Fill() {
    const int64_t capacity = static_cast<int64_t>(ring_.size());
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      announced_more_.wait(lock,
                           [&] { return stopping_ || filled_ < announced_; });
      if (filled_ == announced_ || failed_) return;  // stopping
      room_or_done_.wait(
          lock, [&] { return failed_ || filled_ - hashed_ < capacity; });
      if (failed_) return;
      const int64_t at = filled_ % capacity;
      const int64_t room = std::min<int64_t>(
          {announced_ - filled_, capacity - (filled_ - hashed_), capacity - at,
           int64_t{kHashChunk}});
      const int64_t from = filled_;
      lock.unlock();
      // Fed bytes came into the ring without passing the reader.
      int64_t got =
          reader_at_ == from || reader_->Seek(from)
              ? reader_->Read(ring_.data() + at, static_cast<size_t>(room))
              : -1;
      if (got > 0) reader_at_ = from + got;
      lock.lock();
      if (got <= 0) {
        failed_ = true;
        lock.unlock();
        WakeAll();
        return;
      }
      filled_ += got;
      filled_more_.notify_one();
      // A feed waits for the reading back to catch up.
      if (filled_ == announced_) room_or_done_.notify_all();
    }
  }
  // The hashing thread.
  void Run() {
    const int64_t capacity = static_cast<int64_t>(ring_.size());
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      filled_more_.wait(
          lock, [&] { return stopping_ || failed_ || hashed_ < filled_; });
      if (hashed_ == filled_) return;  // stopping, or the filler failed
      const int64_t at = hashed_ % capacity;
      // A piece at a time, so that room comes free as the hash goes.
      const int64_t n = std::min<int64_t>(
          {filled_ - hashed_, capacity - at, int64_t{kHashChunk}});
      lock.unlock();
      hash_->Update(ring_.data() + at, static_cast<size_t>(n));
      lock.lock();
      hashed_ += n;
      room_or_done_.notify_all();
    }
  }

  Digest* hash_;
  std::mutex mutex_;
  std::condition_variable announced_more_;  // for the filler
  std::condition_variable filled_more_;     // for the hashing thread
  std::condition_variable room_or_done_;    // hashed_ moved, or the filler
                                            // caught up, or a failure
  int64_t hashed_;                          // bytes given to hash_
  int64_t filled_;                          // bytes put in the ring
  int64_t announced_;                       // bytes written to the file so far
  bool stopping_ = false, failed_ = false;
  std::unique_ptr<d::File> reader_;  // or null
  int64_t reader_at_;                // reader_'s position (filling thread)
  std::vector<char> ring_;           // bytes at their offset % its size
  std::thread thread_, filler_;
};

}  // namespace

// Hashes closed files whole on a thread of its own, in the order given. The
// results wait until the thread of the drives takes them (Collect), so that
// only that thread writes the manifest.
class HashQueue {
 public:
  struct Job {
    int64_t change = -1;
    std::string key;  // for the "written" record
    std::string pending_key;
    Json where;
    int64_t size = 0;
    std::unique_ptr<d::File> reader;  // at the file's start
    std::string sha;                  // the result; empty when it failed
  };

  HashQueue() : thread_([this] { Run(); }) {}
  ~HashQueue() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  /// Queues a file; waits while kMaxPendingHashes are queued. The thread is
  /// woken once per kHashWakeBatch files, not per file: a small file is
  /// hashed faster than the next one is copied, and waking the thread for
  /// each cost as much as hashing it.
  void Add(Job job) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return queued_.size() < kMaxPendingHashes; });
    queued_.push_back(std::move(job));
    const bool wake = queued_.size() >= kHashWakeBatch;
    lock.unlock();
    if (wake) changed_.notify_all();
  }
  /// The jobs done since the last call; with wait, after every queued job.
  std::vector<Job> Done(bool wait) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (wait) {
      changed_.notify_all();  // the thread may be waiting for a batch
      changed_.wait(lock, [&] { return queued_.empty() && !busy_; });
    }
    std::vector<Job> done;
    done.swap(done_);
    return done;
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return stopping_ || !queued_.empty(); });
      if (queued_.empty()) return;  // stopping
      Job job = std::move(queued_.front());
      queued_.erase(queued_.begin());
      busy_ = true;
      lock.unlock();
      changed_.notify_all();
      std::string sha;
      int64_t total = 0;
      if (HashRest(*job.reader, &sha, &total) && total == job.size)
        job.sha = sha;
      job.reader.reset();
      lock.lock();
      busy_ = false;
      done_.push_back(std::move(job));
      changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;  // a job queued, started or done
  std::vector<Job> queued_, done_;
  bool busy_ = false, stopping_ = false;
  std::thread thread_;
};

namespace {

// A file opened by Create: everything passed on; what is written is hashed
// as it goes while the writes run in order from the start, and read back
// when the file is closed otherwise (writes out of order, or a read that
// failed). Bytes that a kernel copy puts in through the host descriptor
// are read back as they come. Either way they are hashed on this thread
// while the file is small, then on a thread of its own beside the writing.
// The bytes pass through fixed buffers, so no file is ever held in memory.
class RecordedFile : public d::File {
 public:
  RecordedFile(std::unique_ptr<d::File> file, RecordingDrives* drives,
               d::Drives* inner, std::string path, int64_t change,
               std::string key, std::string place_key, Json where)
      : file_(std::move(file)),
        drives_(drives),
        inner_(inner),
        path_(std::move(path)),
        change_(change),
        key_(std::move(key)),
        place_key_(std::move(place_key)),
        where_(std::move(where)),
        host_(file_->native_handle() >= 0),
        hashing_(!host_) {}

  ~RecordedFile() override {
    EndBackground();
    const int64_t size = file_->Size();
    if (hashing_ && in_order_ && size == hashed_) {
      drives_->Written(change_, key_, where_, hash_.HexDigest(), size);
      return;
    }
    if (host_ && !hashing_ && size >= 0 &&
        drives_->HashLater(change_, key_, place_key_, where_, path_, size))
      return;
    // A file that cannot be read back stays without its completion, which
    // undoing treats as a file whose writing never ended.
    std::string sha;
    int64_t total = 0;
    if (file_->Seek(0) && HashRest(*file_, &sha, &total) && total == size)
      drives_->Written(change_, key_, where_, sha, size);
  }

  int64_t Read(void* buffer, size_t n) override {
    int64_t got = file_->Read(buffer, n);
    if (got > 0) position_ += got;
    return got;
  }
  int64_t Write(const void* buffer, size_t n) override {
    int64_t put = file_->Write(buffer, n);
    if (put <= 0) return put;
    if (in_order_ && position_ == hashed_) {
      // A large file is hashed on a thread fed with what is written; a
      // small host file only once it is closed.
      if (!background_ && !host_ && hashed_ + put > kKernelHashStep)
        background_ =
            std::make_unique<BackgroundHash>(&hash_, hashed_, nullptr);
      if (background_)
        background_->Feed(buffer, static_cast<size_t>(put));
      else if (!host_)
        hash_.Update(buffer, static_cast<size_t>(put));
      hashed_ += put;
      if (host_ && !background_) StartWhenLarge();
    } else {
      in_order_ = false;
    }
    position_ += put;
    return put;
  }
  bool Seek(int64_t offset) override {
    if (!file_->Seek(offset)) {
      in_order_ = false;
      return false;
    }
    position_ = offset;
    return true;
  }
  int64_t Size() override { return file_->Size(); }
  int64_t Position() override { return file_->Position(); }
  bool Sync() override { return file_->Sync(); }
  host::Error SetModTime(int64_t mtime) override {
    return file_->SetModTime(mtime);
  }
  host::Error error() const override { return file_->error(); }
  int native_handle() const override { return file_->native_handle(); }
  int64_t KernelTransferLimit() const override { return kKernelHashStep; }
  // Only host files are written by the kernel.
  void WroteInKernel(int64_t offset, int64_t length) override {
    position_ = offset + length;
    if (in_order_ && offset == hashed_) {
      hashed_ += length;
      if (background_)
        background_->WrittenTo(hashed_);
      else
        StartWhenLarge();
    } else {
      in_order_ = false;
    }
  }

 private:
  // Waits for the hashing thread, if any, and lets it go.
  void EndBackground() {
    if (background_ && !background_->Finish()) in_order_ = false;
    background_.reset();
  }
  // A host file written in order up to hashed_: once it is large, the hash
  // begins beside the writing, reading back what is there so far.
  void StartWhenLarge() {
    if (hashing_ || hashed_ <= kKernelHashStep) return;
    std::unique_ptr<d::File> reader;
    if (!inner_->OpenRead(path_, &reader).ok() || !reader->Seek(0)) return;
    hashing_ = true;
    background_ =
        std::make_unique<BackgroundHash>(&hash_, 0, std::move(reader));
    background_->WrittenTo(hashed_);
  }

  std::unique_ptr<d::File> file_;
  RecordingDrives* drives_;
  d::Drives* inner_;
  std::string path_;
  int64_t change_;
  std::string key_, place_key_;
  Json where_;
  // A host file is hashed whole once closed (HashLater) unless it grows
  // large; any other file as it is written.
  const bool host_;
  bool hashing_;  // hash_ is given every byte up to hashed_
  Digest hash_;
  // Bytes from the start written in order (given to hash_ when hashing_).
  int64_t hashed_ = 0, position_ = 0;
  bool in_order_ = true;
  std::unique_ptr<BackgroundHash> background_;  // once the file is large
};

}  // namespace

RecordingDrives::RecordingDrives(d::Drives* drives, ManifestWriter* writer)
    : drives_(drives), writer_(writer) {}

RecordingDrives::~RecordingDrives() { FlushHashes(); }

bool RecordingDrives::HashLater(int64_t change, const std::string& key,
                                const std::string& place_key, const Json& where,
                                const std::string& path, int64_t size) {
  HashQueue::Job job;
  if (!drives_->OpenRead(path, &job.reader).ok()) return false;
  job.change = change;
  job.key = key;
  job.pending_key = place_key;
  job.where = where;
  job.size = size;
  if (!hashes_) hashes_ = std::make_unique<HashQueue>();
  pending_.insert(place_key);
  hashes_->Add(std::move(job));
  return true;
}

void RecordingDrives::Collect(bool wait) {
  if (!hashes_) return;
  for (HashQueue::Job& job : hashes_->Done(wait)) {
    auto pending = pending_.find(job.pending_key);
    if (pending != pending_.end()) pending_.erase(pending);
    // A file that cannot be read back stays without its completion, which
    // undoing treats as a file whose writing never ended.
    if (!job.sha.empty())
      Written(job.change, job.key, job.where, job.sha, job.size);
  }
}

void RecordingDrives::FlushHashes() { Collect(true); }

void RecordingDrives::SettleFile(const std::string& key) {
  Collect(false);
  if (pending_.count(key)) Collect(true);
}

host::Error RecordingDrives::OpenRead(const std::string& path,
                                      std::unique_ptr<d::File>* file) {
  return drives_->OpenRead(path, file);
}
// Nothing in the installer rewrites a file in place; such a change would
// have to be recorded here like Create's.
host::Error RecordingDrives::OpenReadWrite(const std::string& path,
                                           std::unique_ptr<d::File>* file) {
  return drives_->OpenReadWrite(path, file);
}
host::Error RecordingDrives::Stat(const std::string& path,
                                  d::FileStatus* status) {
  return drives_->Stat(path, status);
}
host::Error RecordingDrives::List(const std::string& directory,
                                  std::vector<d::DirEntry>* entries) {
  return drives_->List(directory, entries);
}
host::Error RecordingDrives::SetModTime(const std::string& path,
                                        int64_t mtime) {
  return drives_->SetModTime(path, mtime);
}
bool RecordingDrives::IsMapped(int drive) const {
  return drives_->IsMapped(drive);
}
int RecordingDrives::CurrentDrive() const { return drives_->CurrentDrive(); }
bool RecordingDrives::SelectDrive(int drive) {
  return drives_->SelectDrive(drive);
}
bool RecordingDrives::CurrentDirectory(int drive, std::string* path) const {
  return drives_->CurrentDirectory(drive, path);
}
bool RecordingDrives::ChangeDirectory(const std::string& path) {
  return drives_->ChangeDirectory(path);
}
bool RecordingDrives::VolumeLabel(int drive, std::string* label) {
  return drives_->VolumeLabel(drive, label);
}
bool RecordingDrives::FreeSpace(int drive, d::Allocation* allocation) {
  return drives_->FreeSpace(drive, allocation);
}
void RecordingDrives::DiskPromptAnswered(int drive,
                                         const std::string& disk_name,
                                         const std::string& expected_label) {
  drives_->DiskPromptAnswered(drive, disk_name, expected_label);
}
bool RecordingDrives::HostPath(const std::string& path,
                               std::string* host_path) {
  return drives_->HostPath(path, host_path);
}
bool RecordingDrives::AbsolutePath(const std::string& path,
                                   std::string* absolute) {
  return drives_->AbsolutePath(path, absolute);
}

bool RecordingDrives::Locate(const std::string& path, d::Location* location) {
  return drives_->Locate(path, location);
}

bool RecordingDrives::Locate(const std::string& path, Place* place) {
  d::Location location;
  if (!drives_->Locate(path, &location)) return false;
  place->dos = std::move(location.dos);
  place->key = host::text::AsciiUpper(place->dos);
  place->host = std::move(location.host);
  place->exists = location.error.ok();
  place->status = location.status;
  return true;
}

Json RecordingDrives::Change(const char* op, const Place& place) {
  Json change = Json::object();
  change["op"] = op;
  change["dos"] = place.dos;
  if (!place.host.empty()) change["host"] = place.host;
  return change;
}

int64_t RecordingDrives::Record(Json change) {
  int64_t index = writer_->changes();
  writer_->Record(std::move(change));
  return index;
}

host::Error RecordingDrives::Failed(int64_t change, host::Error error) {
  Json failed = Json::object();
  failed["op"] = "failed";
  failed["change"] = change;
  writer_->Record(std::move(failed));
  return error;
}

void RecordingDrives::DescribeOld(const std::string& path, const Place& place,
                                  const d::FileStatus& status, Json* change,
                                  std::string* old_text) {
  std::string sha;
  int64_t size = 0;
  bool whole = false;
  if (HashFile(drives_, path, &sha, &size, old_text, &whole)) {
    (*change)["old_digest"] = sha;
    (*change)["old_size"] = size;
  }
  if (!whole && old_text) old_text->clear();
  (*change)["old_mtime"] = status.mtime;
  auto first = first_attributes_.find(place.key);
  uint8_t attributes =
      first != first_attributes_.end() ? first->second : status.attributes;
  (*change)["old_attributes"] =
      static_cast<int64_t>(attributes & ~d::kDirectory);
  // A host file is copied by its host path; one inside a disk image through
  // the drives.
  std::string saved = place.host.empty() ? writer_->SaveCopy(*drives_, path)
                                         : writer_->SaveCopy(place.host);
  if (!saved.empty()) (*change)["saved"] = saved;
}

host::Error RecordingDrives::Create(const std::string& path, bool exclusive,
                                    std::unique_ptr<d::File>* file) {
  Place place;
  if (!Locate(path, &place)) return drives_->Create(path, exclusive, file);
  SettleFile(place.key);
  // A file that was there before the run is replaced: its old contents are
  // saved before Create truncates them. A file the run made itself is
  // simply created again.
  bool replaces = !exclusive && !made_.count(place.key) && place.exists &&
                  !place.status.directory;
  Json change = Change(replaces ? "replace" : "create", place);
  if (replaces) DescribeOld(path, place, place.status, &change, nullptr);
  int64_t index = Record(std::move(change));
  if (host::Error e = drives_->Create(path, exclusive, file))
    return Failed(index, e);
  if (!replaces) made_[place.key] = Made{index, "", 0};
  *file = std::make_unique<RecordedFile>(std::move(*file), this, drives_, path,
                                         index,
                                         replaces ? std::string() : place.key,
                                         place.key, Change("written", place));
  return host::Error::kNone;
}

void RecordingDrives::Written(int64_t change, const std::string& key,
                              const Json& where, const std::string& sha,
                              int64_t size) {
  Json done = where;
  done["change"] = change;
  done["digest"] = sha;
  done["size"] = size;
  writer_->Record(std::move(done));
  auto made = made_.find(key);
  if (made != made_.end() && made->second.change == change) {
    made->second.sha = sha;
    made->second.size = size;
  }
}

host::Error RecordingDrives::SetAttributes(const std::string& path,
                                           uint8_t attributes) {
  Place place;
  d::FileStatus status;
  bool located = Locate(path, &place);
  if (located) SettleFile(place.key);
  if (located && !made_.count(place.key) &&
      !first_attributes_.count(place.key) && drives_->Stat(path, &status).ok())
    first_attributes_[place.key] = status.attributes;
  return drives_->SetAttributes(path, attributes);
}

host::Error RecordingDrives::Remove(const std::string& path) {
  Place place;
  if (!Locate(path, &place)) return drives_->Remove(path);
  SettleFile(place.key);
  Json change = Change("delete", place);
  auto made = made_.find(place.key);
  // One of the run's own files (a temporary one): nothing to give back.
  if (made != made_.end()) change["of_change"] = made->second.change;
  int64_t index = Record(std::move(change));
  if (host::Error e = drives_->Remove(path)) return Failed(index, e);
  if (made != made_.end()) made_.erase(made);
  first_attributes_.erase(place.key);
  return host::Error::kNone;
}

host::Error RecordingDrives::Rename(const std::string& from,
                                    const std::string& to) {
  Place source, target;
  if (!Locate(from, &source) || !Locate(to, &target))
    return drives_->Rename(from, to);
  SettleFile(source.key);
  SettleFile(target.key);
  Json change = Json::object();
  change["op"] = "rename";
  change["from"] = source.dos;
  change["to"] = target.dos;
  if (!source.host.empty()) change["from_host"] = source.host;
  if (!target.host.empty()) change["to_host"] = target.host;
  int64_t index = Record(std::move(change));
  if (host::Error e = drives_->Rename(from, to)) return Failed(index, e);
  auto made = made_.find(source.key);
  if (made != made_.end()) {
    Made moved = made->second;
    made_.erase(made);
    made_[target.key] = moved;
  }
  return host::Error::kNone;
}

host::Error RecordingDrives::Replace(const std::string& from,
                                     const std::string& to) {
  Place source, target;
  if (!Locate(from, &source) || !Locate(to, &target))
    return drives_->Replace(from, to);
  SettleFile(source.key);
  SettleFile(target.key);
  // What moves in: its hash from its own record when the run wrote it.
  std::string sha, new_text;
  int64_t size = 0;
  bool new_whole = false;
  auto made = made_.find(source.key);
  HashFile(drives_, from, &sha, &size, &new_text, &new_whole);
  d::FileStatus status;
  bool replaces = !made_.count(target.key) && drives_->Stat(to, &status).ok() &&
                  !status.directory;
  Json change = Change(replaces ? "replace" : "create", target);
  std::string old_text;
  if (replaces) DescribeOld(to, target, status, &change, &old_text);
  if (!sha.empty()) {
    change["digest"] = sha;
    change["size"] = size;
  }
  change["from"] = source.dos;
  if (made != made_.end()) change["from_change"] = made->second.change;
  if (replaces && new_whole && change.contains("old_digest") &&
      (!old_text.empty() || Integer(change, "old_size") == 0))
    change["edits"] = EditsToJson(DiffLines(old_text, new_text));
  int64_t index = Record(std::move(change));
  if (host::Error e = drives_->Replace(from, to)) return Failed(index, e);
  if (made != made_.end()) made_.erase(made);
  if (!replaces) made_[target.key] = Made{index, sha, size};
  first_attributes_.erase(source.key);
  return host::Error::kNone;
}

host::Error RecordingDrives::MakeDirectory(const std::string& path) {
  Place place;
  // A directory that exists is no change (the copy makes every directory
  // of a path and expects most to exist).
  d::FileStatus status;
  if (!Locate(path, &place) || drives_->Stat(path, &status).ok())
    return drives_->MakeDirectory(path);
  int64_t index = Record(Change("mkdir", place));
  if (host::Error e = drives_->MakeDirectory(path)) return Failed(index, e);
  return host::Error::kNone;
}

}  // namespace install::record
