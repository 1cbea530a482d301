// SPDX-License-Identifier: GPL-3.0-or-later
// Writes into a FAT12/FAT16 image: names, directory slots, files that grow
// cluster by cluster, and the order of the writes that keeps the volume
// consistent.
#include "host/drives/fat_medium.h"

#include <errno.h>
#include <time.h>

#include <algorithm>
#include <cstring>

#include "host/text/ascii.h"

namespace host::drives {
namespace {

// Changes a FAT volume through one FatImage: each FatMedium call resolves its path with Find,
// checks kind and attributes, then edits 32-byte directory slots and cluster chains. Create and
// OpenReadWrite hand out a WriteFile, which stores data in clusters at once but holds back the FAT
// and the entry until Commit. A WriteFile knows its entry by directory cluster and slot index, not
// by path, so Commit checks that the slot is still its own. Growing goes data, FAT, entry; freeing
// goes the other way, entry first, then FreeChain and FlushFat. An Error tests true when it holds
// a failure.
constexpr size_t kSlot = 32;
// The entry keeps the size in 32 bits, so a file ends at 4294967295 bytes at most; Write cuts its
// end to this before it asks for clusters.
constexpr uint64_t kMaxFileSize = UINT32_MAX;

// Little-endian whatever the host's byte order: the bytes 0x34 0x12 give 0x1234.
uint16_t Le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}
// Keeps the low 16 bits alone. Put32 relies on this: it passes the whole value first and the value
// shifted down by 16 second.
void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  Put16(p, v);
  Put16(p + 2, v >> 16);
}

int64_t Now() { return static_cast<int64_t>(::time(nullptr)); }

// Offsets 22 and 24 hold the time and date of the last write; the access field at 18 has a date
// only. FAT times count in steps of two seconds, so an odd second does not survive.
void PutTime(uint8_t* slot, int64_t mtime) {
  uint16_t date, time;
  UnixToFatTime(mtime, &date, &time);
  Put16(slot + 22, time);
  Put16(slot + 24, date);
  Put16(slot + 18, date);  // last access
}

// A new entry: name, attributes, no clusters, created and written now.
void NewSlot(uint8_t* slot, const uint8_t name[11], uint8_t attributes,
             uint32_t start, int64_t mtime) {
  // Clears the size at offset 28 too. It stays 0 for a new file, and for a directory, whose length
  // follows from its chain alone.
  memset(slot, 0, kSlot);
  memcpy(slot, name, 11);
  slot[11] = attributes;
  PutTime(slot, mtime);
  // Copied from the fields PutTime has just filled, so PutTime has to run first.
  Put16(slot + 14, Le16(slot + 22));  // created
  Put16(slot + 16, Le16(slot + 24));
  Put16(slot + 26, start);
}

// 0xE5 marks a slot whose entry was removed, 0 one that holds no entry yet. Commit may write to
// neither: a file removed while open would come back pointing at freed clusters.
bool Deleted(const uint8_t* slot) { return slot[0] == 0xE5 || slot[0] == 0; }

}  // namespace

// Splits at the first dot, so a second one lands in the extension and is refused. raw is
// overwritten even when the answer is false; use it only after true.
bool ShortName(const std::string& name, uint8_t raw[11]) {
  memset(raw, ' ', 11);
  if (name.empty() || name == "." || name == "..") return false;
  size_t dot = name.find('.');
  std::string base = name.substr(0, dot);
  std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  // "NAME." would be stored as NAME, beside a NAME that lookups of "NAME."
  // do not find: refused.
  if (base.empty() || base.size() > 8 || ext.size() > 3 ||
      ext.find('.') != std::string::npos ||
      (dot != std::string::npos && ext.empty()))
    return false;
  // Expects the character already upper-cased. Space, '+' and other signs missing from the list
  // fall through to false, while bytes from 0x80 up pass whatever the code page makes of them.
  auto allowed = [](unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c >= 0x80 ||
           strchr("!#$%&'()-@^_`{}~", c) != nullptr;
  };
  // One index runs over base and extension together. For "x~1.b" the base has 3 characters: i = 0
  // to 2 fill raw[0] to raw[2], i = 3 reads ext[0] and fills raw[8]. The bytes between keep the
  // blanks from memset.
  for (size_t i = 0; i < base.size() + ext.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(
        text::AsciiUpper(i < base.size() ? base[i] : ext[i - base.size()]));
    // strchr also finds the zero that ends its string, so a NUL inside the name must be refused
    // before allowed sees it.
    if (c == 0 || !allowed(c)) return false;
    raw[i < base.size() ? i : 8 + i - base.size()] = c;
  }
  if (raw[0] == 0xE5) raw[0] = 0x05;  // 0xE5 first would mark it deleted
  return true;
}

// A file open for writing. Its new clusters are taken and filled as it is
// written; the FAT and then its entry take them when it is committed.
class FatMedium::WriteFile : public File {
 public:
  // The name bytes are copied so that Commit can tell whether the slot is still this file's. The
  // image must outlive the file, because the destructor commits through it, and clusters must
  // cover size, because Transfer indexes them unchecked.
  WriteFile(FatImage* fat, uint32_t directory, uint32_t index,
            const uint8_t* name, std::vector<uint32_t> clusters, uint64_t size,
            int64_t mtime)
      : fat_(fat),
        directory_(directory),
        index_(index),
        clusters_(std::move(clusters)),
        size_(size),
        mtime_(mtime) {
    memcpy(name_, name, 11);
  }
  // Closing commits; a failure here has no caller left to hear it, so the
  // copies set the date (which commits) before they close.
  ~WriteFile() override { (void)Commit(); }

  // Stops at size_, not at the end of the last cluster, so leftover bytes behind the file's end
  // stay hidden. At or past the end it gives 0; a failed transfer leaves the position unchanged.
  int64_t Read(void* buffer, size_t n) override {
    if (pos_ >= size_ || n == 0) return 0;
    uint64_t want = std::min<uint64_t>(n, size_ - pos_);
    if (!Transfer(pos_, static_cast<char*>(buffer), want, false)) {
      error_ = Error::kIo;
      return -1;
    }
    pos_ += want;
    return static_cast<int64_t>(want);
  }

  // Gives the bytes stored: fewer than n when clusters run out or the size limit cuts in, 0 with
  // kNoSpace when none fit, -1 when a transfer fails. Position, size and date move only once the
  // data is in place.
  int64_t Write(const void* buffer, size_t n) override {
    if (n == 0) return 0;
    uint64_t end = std::min<uint64_t>(pos_ + n, kMaxFileSize);
    uint32_t cb = fat_->cluster_bytes();
    // Rounds up. With 512-byte clusters, one byte written at 1000 gives end 1001 and (1001 + 511)
    // / 512 = 2 clusters.
    uint64_t needed = (end + cb - 1) / cb;
    while (clusters_.size() < needed) {
      uint32_t c = fat_->Allocate(clusters_.empty() ? 0 : clusters_.back());
      if (c == 0) break;
      clusters_.push_back(c);
    }
    // Allocation may have stopped early: with 3 clusters of 512 bytes in hand and 2000 bytes
    // wanted, end falls to 1536 and the write is a short one.
    end = std::min<uint64_t>(end, uint64_t{clusters_.size()} * cb);
    if (end <= pos_) {  // the volume is full, or the file at its largest
      error_ = Error::kNoSpace;
      return 0;
    }
    // A gap left by a seek past the end reads as zeros.
    if (pos_ > size_) {
      // The gap has to be written out, since its clusters may still hold bytes of earlier files.
      // Pieces of at most 1 MiB bound the buffer, however far the seek went.
      std::vector<char> zeros(
          static_cast<size_t>(std::min<uint64_t>(pos_ - size_, 1 << 20)));
      for (uint64_t at = size_; at < pos_;) {
        uint64_t chunk = std::min<uint64_t>(zeros.size(), pos_ - at);
        if (!Transfer(at, zeros.data(), chunk, true)) return Failed();
        at += chunk;
      }
    }
    uint64_t count = end - pos_;
    if (!Transfer(pos_, const_cast<char*>(static_cast<const char*>(buffer)),
                  count, true))
      return Failed();
    pos_ = end;
    size_ = std::max(size_, end);
    // Replaces a date set earlier, so SetModTime has to come after the last write for its date to
    // stay.
    mtime_ = Now();
    dirty_ = true;
    return static_cast<int64_t>(count);
  }

  bool Seek(int64_t offset) override {
    if (offset < 0) return false;
    pos_ = static_cast<uint64_t>(offset);
    return true;
  }
  int64_t Size() override { return static_cast<int64_t>(size_); }
  int64_t Position() override { return static_cast<int64_t>(pos_); }
  bool Sync() override {
    Error rc = Commit();
    if (rc) error_ = rc;
    return !rc && fat_->Sync();
  }
  Error error() const override { return error_; }
  // Marks the file dirty even if nothing was written, so that the entry is rewritten with the new
  // date. The result covers the whole commit, including data written before.
  Error SetModTime(int64_t mtime) override {
    mtime_ = mtime;
    dirty_ = true;
    return Commit();
  }

 private:
  int64_t Failed() {
    error_ = Error::kIo;
    return -1;
  }

  // Moves bytes between buffer and the file's clusters from offset on,
  // one call for each run of adjacent clusters.
  bool Transfer(uint64_t offset, char* buffer, uint64_t n, bool write) {
    uint32_t cb = fat_->cluster_bytes();
    while (n > 0) {
      size_t i = static_cast<size_t>(offset / cb);
      uint64_t inside = offset % cb;
      uint64_t length = cb - inside;
      // With 2048-byte clusters {5, 6, 9}, offset 1000 and n 5000, the first pass starts with 1048
      // bytes, adds cluster 6 and moves 3096 in one call; 9 does not follow 6, so the second pass
      // moves the other 1904.
      while (i + 1 < clusters_.size() && length < n &&
             clusters_[i + 1] == clusters_[i] + 1) {
        ++i;
        length += cb;
      }
      length = std::min(length, n);
      // The start cluster is worked out from offset again because i now stands at the end of the
      // run.
      uint64_t at =
          fat_->ClusterOffset(clusters_[static_cast<size_t>(offset / cb)]) +
          inside;
      bool ok = write ? fat_->WriteAt(at, buffer, static_cast<size_t>(length))
                      : fat_->ReadAt(at, buffer, static_cast<size_t>(length));
      if (!ok) return false;
      offset += length;
      buffer += length;
      n -= length;
    }
    return true;
  }

  // The FAT copies first, then the entry, which must still be this file's.
  Error Commit() {
    if (!dirty_) return Error::kNone;
    if (!fat_->FlushFat()) return Error::kIo;
    uint8_t slot[kSlot];
    // Read afresh at each commit, so attributes changed while the file is open are kept; only
    // start, size, dates and the archive bit are set here.
    if (!fat_->ReadSlot(directory_, index_, slot)) return Error::kIo;
    // A slot can be taken over by another entry, so the index alone proves nothing. A file removed
    // or renamed while open ends here, with its size and date unwritten.
    if (Deleted(slot) || memcmp(slot, name_, 11) != 0) return Error::kNotFound;
    Put16(slot + 26, clusters_.empty() ? 0 : clusters_.front());
    Put32(slot + 28, static_cast<uint32_t>(size_));
    slot[11] |= kArchive;
    PutTime(slot, mtime_);
    if (!fat_->WriteSlot(directory_, index_, slot)) return Error::kIo;
    dirty_ = false;
    return Error::kNone;
  }

  FatImage* fat_;
  uint32_t directory_, index_;
  uint8_t name_[11];
  std::vector<uint32_t> clusters_;
  uint64_t size_;
  uint64_t pos_ = 0;
  int64_t mtime_;
  // Stays set when a commit fails, so the next Sync, SetModTime or close tries again. It starts
  // false because the entry already lies in the image when the file is opened.
  bool dirty_ = false;
  Error error_ = Error::kIo;
};

std::unique_ptr<Medium> FatMedium::Open(std::unique_ptr<FatImage> image,
                                        const std::string& path,
                                        std::string* err) {
  if (!image->writable()) {
    *err = path + ": the FAT volume does not lie wholly inside the image";
    return nullptr;
  }
  // Taken before the move: within one argument list, get() could run after image had been emptied.
  FatImage* fat = image.get();
  return std::unique_ptr<Medium>(new FatMedium(fat, std::move(image)));
}

// Leaves one of three results: the entry exists; only the last name is missing, and directory is
// where it could be created; or parent says why the way there failed. For {"NOPE", "X"} with no
// NOPE the walk ends one name too early, so parent is set. Callers treat the empty path, the root,
// apart, as it has no slot.
FatMedium::Found FatMedium::Find(const MediumPath& path) {
  Found f;
  f.path = path;
  VolumeEntry parent;
  size_t found;
  int rc = Walk(&f.path, &f.entry, &found, &parent);
  f.exists = rc == 0;
  if (f.exists)
    f.directory = static_cast<uint32_t>(parent.start);
  else if (rc == ENOENT && found + 1 == path.size())
    f.directory = static_cast<uint32_t>(f.entry.start);  // the parent
  else
    f.parent = Error::FromSystem(rc);
  return f;
}

// A null name, attributes of -1 and an mtime of INT64_MIN each mean that the field stays as it is.
// A new name also drops the long name, which would otherwise keep naming the entry the old way.
Error FatMedium::Rewrite(uint32_t directory, uint32_t index,
                         const uint8_t* name, int attributes, int64_t mtime) {
  uint8_t slot[kSlot];
  if (!fat_->ReadSlot(directory, index, slot)) return Error::kIo;
  if (name) {
    if (!fat_->DropLongName(directory, index)) return Error::kIo;
    memcpy(slot, name, 11);
  }
  if (attributes >= 0) slot[11] = static_cast<uint8_t>(attributes);
  if (mtime != INT64_MIN) PutTime(slot, mtime);
  return fat_->WriteSlot(directory, index, slot) ? Error::kNone : Error::kIo;
}

// Leaves the clusters allocated. The caller decides on them: Remove frees the chain, while Rename
// and Replace hand it to another slot.
Error FatMedium::Delete(uint32_t directory, uint32_t index) {
  uint8_t slot[kSlot];
  if (!fat_->DropLongName(directory, index) ||
      !fat_->ReadSlot(directory, index, slot))
    return Error::kIo;
  slot[0] = 0xE5;
  return fat_->WriteSlot(directory, index, slot) ? Error::kNone : Error::kIo;
}

// An existing file is emptied in its own slot and keeps its stored name and attributes; a missing
// one gets a free slot. *file is set on success only.
Error FatMedium::Create(const MediumPath& path, bool exclusive,
                        std::unique_ptr<File>* file) {
  Found f = Find(path);
  if (path.empty()) return Error::kIsADirectory;
  if (f.exists) {
    if (exclusive) return Error::kExists;
    if (f.entry.directory()) return Error::kIsADirectory;
    if (f.entry.attributes & kReadOnly) return Error::kAccessDenied;
    uint8_t slot[kSlot];
    if (!fat_->ReadSlot(f.directory, f.entry.slot, slot)) return Error::kIo;
    uint8_t name[11];
    memcpy(name, slot, 11);
    // The entry lets go of its clusters before the FAT frees them.
    int64_t now = Now();
    Put16(slot + 26, 0);
    Put32(slot + 28, 0);
    PutTime(slot, now);
    if (!fat_->WriteSlot(f.directory, f.entry.slot, slot)) return Error::kIo;
    fat_->FreeChain(static_cast<uint32_t>(f.entry.start));
    if (!fat_->FlushFat()) return Error::kIo;
    *file = std::make_unique<WriteFile>(fat_, f.directory, f.entry.slot, name,
                                        std::vector<uint32_t>{}, 0, now);
    return Error::kNone;
  }
  if (f.parent) return f.parent;
  uint8_t name[11];
  if (!ShortName(path.back(), name)) return Error::kInvalidName;
  uint32_t index;
  if (Error rc = fat_->FreeSlot(f.directory, &index)) return rc;
  uint8_t slot[kSlot];
  int64_t now = Now();
  NewSlot(slot, name, kArchive, 0, now);
  // Written at once with no clusters and size 0, so the name exists before any data arrives, even
  // if nothing is ever written.
  if (!fat_->WriteSlot(f.directory, index, slot)) return Error::kIo;
  *file = std::make_unique<WriteFile>(fat_, f.directory, index, name,
                                      std::vector<uint32_t>{}, 0, now);
  return Error::kNone;
}

Error FatMedium::OpenReadWrite(const MediumPath& path,
                               std::unique_ptr<File>* file) {
  Found f = Find(path);
  if (!f.exists) return f.parent ? f.parent : Error::kNotFound;
  if (f.entry.directory()) return Error::kIsADirectory;
  if (f.entry.attributes & kReadOnly) return Error::kAccessDenied;
  std::vector<uint32_t> clusters;
  uint8_t slot[kSlot];
  // A chain shorter than the recorded size is refused, since Transfer would index past the end of
  // clusters. A longer chain is accepted.
  if (!fat_->Clusters(static_cast<uint32_t>(f.entry.start), &clusters) ||
      uint64_t{clusters.size()} * fat_->cluster_bytes() < f.entry.size ||
      !fat_->ReadSlot(f.directory, f.entry.slot, slot))
    return Error::kIo;
  *file = std::make_unique<WriteFile>(fat_, f.directory, f.entry.slot, slot,
                                      std::move(clusters), f.entry.size,
                                      f.entry.mtime);
  return Error::kNone;
}

Error FatMedium::SetModTime(const MediumPath& path, int64_t mtime) {
  Found f = Find(path);
  if (!f.exists) return f.parent ? f.parent : Error::kNotFound;
  if (path.empty()) return Error::kNone;  // the root keeps no date
  return Rewrite(f.directory, f.entry.slot, nullptr, -1, mtime);
}

Error FatMedium::SetAttributes(const MediumPath& path, uint8_t attributes) {
  Found f = Find(path);
  if (!f.exists) return f.parent ? f.parent : Error::kNotFound;
  if (path.empty()) return Error::kNone;
  // The directory bit comes from the entry, not from the caller: losing it would turn a directory
  // into a file. Bits outside the four listed below are dropped.
  uint8_t kept = f.entry.attributes & kDirectory;
  return Rewrite(
      f.directory, f.entry.slot, nullptr,
      kept | (attributes & (kReadOnly | kHidden | kSystem | kArchive)),
      INT64_MIN);
}

Error FatMedium::Remove(const MediumPath& path) {
  Found f = Find(path);
  if (!f.exists) return f.parent ? f.parent : Error::kNotFound;
  if (f.entry.directory()) return Error::kIsADirectory;
  if (f.entry.attributes & kReadOnly) return Error::kAccessDenied;
  // If the run stops after this, the clusters merely lack an owner. Freed first, they could be
  // given to another file while this entry still pointed at them.
  if (Error rc = Delete(f.directory, f.entry.slot)) return rc;
  fat_->FreeChain(static_cast<uint32_t>(f.entry.start));
  return fat_->FlushFat() ? Error::kNone : Error::kIo;
}

Error FatMedium::Rename(const MediumPath& from, const MediumPath& to) {
  Found a = Find(from);
  if (!a.exists) return a.parent ? a.parent : Error::kNotFound;
  if (from.empty()) return Error::kBusy;
  if (to.empty()) return Error::kExists;
  Found b = Find(to);
  if (b.exists) {
    // Names are stored in upper case: a change of letter case changes
    // nothing.
    bool same = a.directory == b.directory && a.entry.slot == b.entry.slot;
    return same ? Error::kNone : Error::kExists;
  }
  if (b.parent) return b.parent;
  uint8_t name[11];
  if (!ShortName(to.back(), name)) return Error::kInvalidName;
  if (a.directory == b.directory)
    return Rewrite(a.directory, a.entry.slot, name, -1, INT64_MIN);
  // From {"D"} to {"D", "IN"} the first name matches and the move is refused, as it would cut D
  // off from the root. The size test also keeps std::equal inside b.path.
  if (a.entry.directory()) {
    // Not into itself: the new place may not lie under the directory.
    if (to.size() > from.size() &&
        std::equal(a.path.begin(), a.path.end(), b.path.begin(),
                   [](const std::string& x, const std::string& y) {
                     return text::EqualIgnoringCase(x, y);
                   }))
      return Error::kInvalidName;
  }
  // Into another directory: the old entry goes first, so that no two entries
  // ever hold the same clusters.
  uint8_t slot[kSlot];
  uint32_t index;
  if (!fat_->ReadSlot(a.directory, a.entry.slot, slot)) return Error::kIo;
  // Found before the old entry goes, so a target directory without room refuses the move and
  // leaves the source as it was.
  if (Error rc = fat_->FreeSlot(b.directory, &index)) return rc;
  if (Error rc = Delete(a.directory, a.entry.slot)) return rc;
  memcpy(slot, name, 11);
  if (!fat_->WriteSlot(b.directory, index, slot)) return Error::kIo;
  if (a.entry.directory()) {
    uint32_t moved = static_cast<uint32_t>(a.entry.start);
    uint8_t dotdot[kSlot];
    // Slot 0 of a directory is "." and slot 1 "..", whose start names the parent. After a move it
    // has to name the new one.
    if (!fat_->ReadSlot(moved, 1, dotdot)) return Error::kIo;
    if (memcmp(dotdot, "..         ", 11) == 0) {
      Put16(dotdot + 26, b.directory);
      if (!fat_->WriteSlot(moved, 1, dotdot)) return Error::kIo;
    }
  }
  return Error::kNone;
}

Error FatMedium::Replace(const MediumPath& from, const MediumPath& to) {
  Found a = Find(from);
  if (!a.exists) return a.parent ? a.parent : Error::kNotFound;
  if (a.entry.directory() || from.empty()) return Error::kIsADirectory;
  if (to.empty()) return Error::kIsADirectory;
  Found b = Find(to);
  if (!b.exists) {
    if (b.parent) return b.parent;
    Error rc = Rename(from, to);
    if (!rc && !fat_->Sync()) rc = Error::kIo;
    return rc;
  }
  if (b.entry.directory()) return Error::kIsADirectory;
  if (a.directory == b.directory && a.entry.slot == b.entry.slot)
    return Error::kNone;
  // The new contents' entry goes, then the old name takes its clusters, then
  // the old clusters are freed: at every step each chain has one entry at
  // most, and the name holds old or new contents whole.
  uint8_t fresh[kSlot], slot[kSlot];
  if (!fat_->ReadSlot(a.directory, a.entry.slot, fresh) ||
      !fat_->ReadSlot(b.directory, b.entry.slot, slot))
    return Error::kIo;
  if (Error rc = Delete(a.directory, a.entry.slot)) return rc;
  // Bytes 11 to 31 carry attributes, dates, first cluster and size. The first 11 stay, so the
  // target keeps its stored name.
  memcpy(slot + 11, fresh + 11, kSlot - 11);
  if (!fat_->WriteSlot(b.directory, b.entry.slot, slot)) return Error::kIo;
  // b.entry still holds the start that Find read, the old chain; the slot on the volume already
  // names the new one.
  fat_->FreeChain(static_cast<uint32_t>(b.entry.start));
  if (!fat_->FlushFat() || !fat_->Sync()) return Error::kIo;
  return Error::kNone;
}

Error FatMedium::MakeDirectory(const MediumPath& path) {
  // The empty path is the root, which exists, so path.back() below has a name to read.
  Found f = Find(path);
  if (f.exists) return Error::kExists;
  if (f.parent) return f.parent;
  uint8_t name[11];
  if (!ShortName(path.back(), name)) return Error::kInvalidName;
  uint32_t index;
  if (Error rc = fat_->FreeSlot(f.directory, &index)) return rc;
  uint32_t cluster = fat_->Allocate(0);
  if (cluster == 0) return Error::kNoSpace;
  int64_t now = Now();
  // The whole cluster is zeroed: a first byte of 0 ends a directory, and leftover data would be
  // read as entries.
  std::vector<uint8_t> data(fat_->cluster_bytes(), 0);
  static const uint8_t kDot[11] = {'.', ' ', ' ', ' ', ' ', ' ',
                                   ' ', ' ', ' ', ' ', ' '};
  static const uint8_t kDotDot[11] = {'.', '.', ' ', ' ', ' ', ' ',
                                      ' ', ' ', ' ', ' ', ' '};
  NewSlot(&data[0], kDot, kDirectory, cluster, now);
  NewSlot(&data[kSlot], kDotDot, kDirectory, f.directory, now);
  // Contents and FAT are written before the parent's entry, so the name never leads to a cluster
  // that is unprepared or still marked free.
  if (!fat_->WriteAt(fat_->ClusterOffset(cluster), data.data(), data.size()) ||
      !fat_->FlushFat())
    return Error::kIo;
  fat_->Forget(cluster);
  uint8_t slot[kSlot];
  NewSlot(slot, name, kDirectory, cluster, now);
  return fat_->WriteSlot(f.directory, index, slot) ? Error::kNone : Error::kIo;
}

Error FatMedium::RemoveDirectory(const MediumPath& path) {
  Found f = Find(path);
  if (!f.exists) return f.parent ? f.parent : Error::kNotFound;
  if (path.empty()) return Error::kBusy;
  if (!f.entry.directory()) return Error::kNotADirectory;
  std::vector<DirEntry> entries;
  if (Error rc = List(path, &entries)) return rc;
  // "." and ".." are part of an empty directory and do not count. Any other name stops the removal
  // before anything is written.
  for (const DirEntry& e : entries)
    if (e.name != "." && e.name != "..") return Error::kNotEmpty;
  // The entry goes before its clusters are freed.
  if (Error rc = Delete(f.directory, f.entry.slot)) return rc;
  uint32_t first = static_cast<uint32_t>(f.entry.start);
  fat_->FreeChain(first);
  fat_->Forget(first);
  return fat_->FlushFat() ? Error::kNone : Error::kIo;
}

}  // namespace host::drives
