// A file system held in memory for the fuzz targets: paths are compared
// with A-Z equal to a-z and "\" equal to "/", files and directories live in
// one map, and nothing reaches the host.
#pragma once

#include <errno.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/drives/file_system.h"

namespace fuzz {

// Maps a normalised path to a node and answers most calls with 0 or an errno value. Key makes the
// map key, Find looks it up and ParentError checks the directory above. Nodes hold no child lists,
// so List picks children by key prefix. Open files share the node's buffer: what they write shows
// at once in Get, Stat and other handles.
class MemoryFiles : public host::drives::FileSystem {
 public:
  struct Node {
    std::string name;  // the path as first spelled
    bool directory = false;
    uint8_t attributes = 0;
    int64_t mtime = 0;
    // Shared with open files, which keep the bytes alive after the node is erased.
    std::shared_ptr<std::string> bytes = std::make_shared<std::string>();
  };

  // The root has to exist first, or ParentError would refuse every path below it.
  MemoryFiles() { MakeDirectory("C:\\"); }

  /// Puts a file (its directories must exist).
  void Put(const std::string& path, const std::string& bytes) {
    // An existing node keeps its attributes and time but gets a new buffer, so files already open
    // still see the old bytes.
    Node& n = nodes_[Key(path)];
    n.name = path;
    n.directory = false;
    n.bytes = std::make_shared<std::string>(bytes);
  }
  /// The content of a file; false when there is none.
  bool Get(const std::string& path, std::string* bytes) const {
    auto it = nodes_.find(Key(path));
    if (it == nodes_.end() || it->second.directory) return false;
    *bytes = *it->second.bytes;
    return true;
  }
  const std::map<std::string, Node>& nodes() const { return nodes_; }

  int OpenRead(const std::string& path,
               std::unique_ptr<host::drives::File>* file) override {
    Node* n = Find(path);
    if (!n) return ENOENT;
    if (n->directory) return EISDIR;
    *file = std::make_unique<OpenFile>(n->bytes, false);
    return 0;
  }
  int Create(const std::string& path, bool exclusive,
             std::unique_ptr<host::drives::File>* file) override {
    if (int rc = ParentError(path)) return rc;
    Node* n = Find(path);
    // A directory is refused in either mode; an existing file only when exclusive is set.
    if (n && (exclusive || n->directory)) return n->directory ? EISDIR : EEXIST;
    if (n && (n->attributes & host::drives::kReadOnly)) return EACCES;
    if (!n) {
      n = &nodes_[Key(path)];
      n->name = path;
    }
    // Empties the shared buffer in place, so files already open on it see it shrink too.
    n->bytes->clear();
    *file = std::make_unique<OpenFile>(n->bytes, true);
    return 0;
  }
  int OpenReadWrite(const std::string& path,
                    std::unique_ptr<host::drives::File>* file) override {
    Node* n = Find(path);
    if (!n) return ENOENT;
    if (n->directory) return EISDIR;
    if (n->attributes & host::drives::kReadOnly) return EACCES;
    *file = std::make_unique<OpenFile>(n->bytes, true);
    return 0;
  }
  int Stat(const std::string& path,
           host::drives::FileStatus* status) override {
    Node* n = Find(path);
    if (!n) return ENOENT;
    *status = {n->directory,
               static_cast<uint8_t>(n->attributes |
                                    (n->directory ? host::drives::kDirectory
                                                  : 0)),
               n->directory ? 0 : static_cast<int64_t>(n->bytes->size()),
               n->mtime};
    return 0;
  }
  int List(const std::string& directory,
           std::vector<host::drives::DirEntry>* entries) override {
    Node* d = Find(directory);
    if (!d) return ENOENT;
    if (!d->directory) return ENOTDIR;
    entries->clear();
    std::string prefix = Key(directory);
    // The root key already ends in a slash. Without the added one, listing "c:/win" would also
    // match "c:/windows".
    if (prefix.back() != '/') prefix += '/';
    for (auto& [key, n] : nodes_) {
      // The size test leaves out the directory itself, since the root's key equals its prefix.
      if (key.size() <= prefix.size() || key.compare(0, prefix.size(), prefix))
        continue;
      std::string rest = key.substr(prefix.size());
      if (rest.find('/') != std::string::npos) continue;
      host::drives::DirEntry e;
      // Takes the spelling from the stored name: for "C:\Win\A.Txt" the rest is "a.txt", 5
      // characters, so the entry is "A.Txt".
      e.name = n.name.substr(n.name.size() - rest.size());
      Stat(n.name, &e.status);
      entries->push_back(e);
    }
    return 0;
  }
  int SetModTime(const std::string& path, int64_t mtime) override {
    Node* n = Find(path);
    if (!n) return ENOENT;
    n->mtime = mtime;
    return 0;
  }
  int SetAttributes(const std::string& path, uint8_t attributes) override {
    Node* n = Find(path);
    if (!n) return ENOENT;
    // The directory bit is never stored; Stat adds it from the node's own flag.
    n->attributes = attributes & ~host::drives::kDirectory;
    return 0;
  }
  int Remove(const std::string& path) override {
    Node* n = Find(path);
    if (!n) return ENOENT;
    if (n->directory) return EISDIR;
    if (n->attributes & host::drives::kReadOnly) return EACCES;
    nodes_.erase(Key(path));
    return 0;
  }
  int Rename(const std::string& from, const std::string& to) override {
    // The target is looked at first, so EEXIST wins even when the source is missing. Names that
    // differ only in case count as the same target.
    if (Find(to)) return EEXIST;
    return Move(from, to);
  }
  int Replace(const std::string& from, const std::string& to) override {
    Node* t = Find(to);
    if (t && t->directory) return EISDIR;
    return Move(from, to);
  }
  int MakeDirectory(const std::string& path) override {
    if (Find(path)) return EEXIST;
    // The root has no parent to check: ParentError would look for the root itself and answer
    // ENOENT.
    if (Key(path) != "c:" && Key(path) != "c:/")
      if (int rc = ParentError(path)) return rc;
    Node& n = nodes_[Key(path)];
    n.name = path;
    n.directory = true;
    return 0;
  }

 private:
  // A file open on the bytes it shares with its node.
  class OpenFile : public host::drives::File {
   public:
    OpenFile(std::shared_ptr<std::string> bytes, bool writable)
        : bytes_(std::move(bytes)), writable_(writable) {}
    int64_t Read(void* buffer, size_t n) override {
      // Seek may go past the end; this reads as end of file and keeps the unsigned subtraction
      // below from wrapping.
      if (pos_ >= bytes_->size()) return 0;
      size_t got = std::min(n, bytes_->size() - pos_);
      memcpy(buffer, bytes_->data() + pos_, got);
      pos_ += got;
      return static_cast<int64_t>(got);
    }
    int64_t Write(const void* buffer, size_t n) override {
      if (!writable_) return -1;
      // A gap left by Seek is filled with zero bytes: writing 2 bytes at 10 in a 4-byte file makes
      // it 12 long, with 4 to 9 zero.
      if (bytes_->size() < pos_ + n) bytes_->resize(pos_ + n);
      memcpy(bytes_->data() + pos_, buffer, n);
      pos_ += n;
      return static_cast<int64_t>(n);
    }
    bool Seek(int64_t offset) override {
      if (offset < 0) return false;
      pos_ = static_cast<size_t>(offset);
      return true;
    }
    int64_t Size() override { return static_cast<int64_t>(bytes_->size()); }
    int64_t Position() override { return static_cast<int64_t>(pos_); }

   private:
    std::shared_ptr<std::string> bytes_;
    bool writable_;
    size_t pos_ = 0;
  };

  // "C:\WIN\\Sub\" becomes "c:/win/sub". Every lookup and insertion must go through this form, or
  // one path could get two nodes.
  static std::string Key(const std::string& path) {
    std::string key;
    for (char c : path) {
      if (c == '\\') c = '/';
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c == '/' && !key.empty() && key.back() == '/') continue;
      key += c;
    }
    // Keys of up to three characters keep their slash, so the root stays "c:/".
    if (key.size() > 3 && key.back() == '/') key.pop_back();
    return key;
  }
  Node* Find(const std::string& path) {
    auto it = nodes_.find(Key(path));
    // The root is stored as "c:/", so a bare "C:" needs this second lookup.
    if (it == nodes_.end() && Key(path) == "c:") it = nodes_.find("c:/");
    return it == nodes_.end() ? nullptr : &it->second;
  }
  int ParentError(const std::string& path) {
    std::string key = Key(path);
    size_t slash = key.rfind('/');
    if (slash == std::string::npos) return ENOENT;
    // For "c:/a.txt" the slash is at 2 and the parent is "c:/", slash included; for "c:/win/a.txt"
    // it is at 6 and the parent is "c:/win".
    std::string parent = key.substr(0, slash == 2 ? 3 : slash);
    auto it = nodes_.find(parent);
    if (it == nodes_.end()) return ENOENT;
    return it->second.directory ? 0 : ENOTDIR;
  }
  int Move(const std::string& from, const std::string& to) {
    Node* f = Find(from);
    if (!f) return ENOENT;
    // Children are keyed by their full path, so moving only the directory's node would leave them
    // under the old name.
    if (f->directory) return EISDIR;
    if (int rc = ParentError(to)) return rc;
    // Copied before the erase, which ends the life of *f. The order also lets both paths share one
    // key, and the copy shares the buffer, so open files follow the move.
    Node moved = *f;
    moved.name = to;
    nodes_.erase(Key(from));
    nodes_[Key(to)] = moved;
    return 0;
  }

  // Sorted by key, which gives List a repeatable order; inserting leaves Node pointers from Find
  // valid.
  std::map<std::string, Node> nodes_;
};

}  // namespace fuzz
