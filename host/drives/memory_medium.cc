// SPDX-License-Identifier: GPL-3.0-or-later
// Files and directories held in memory, answering as a directory medium.
#include "host/drives/memory_medium.h"

#include <errno.h>
#include <string.h>

#include <algorithm>

#include "host/drives/name_index.h"

namespace host::drives {

// What a node shares with the files open on it, so that a file stays
// usable after its node was removed or replaced, as a host file does.
struct Content {
  std::string bytes;  // files: the content
  // Kept here and not in the node, so that a write through an open file shows in the node's
  // status. Directories use it too.
  int64_t mtime = 0;  // last-write time
};

// A directory owns its children, so erasing one from the map deletes everything below it. Only the
// contents that open files still share live on.
struct MemoryMedium::Node {
  bool directory = false;
  uint8_t attributes = 0;  // read-only, hidden, system, archive
  std::shared_ptr<Content> content = std::make_shared<Content>();
  // The map orders by a plain function pointer, which has to be given here because a
  // default-constructed one would be null.
  std::map<std::string, std::unique_ptr<Node>,
           bool (*)(const std::string&, const std::string&)>
      children{NameBefore};  // directories: by name, in listing order
  // Not owning, and null for the root alone. Whatever moves a node to another directory must set
  // it anew.
  Node* parent = nullptr;
};

namespace {

using Node = MemoryMedium::Node;

std::unique_ptr<Node> NewNode(bool directory, Node* parent, int64_t mtime) {
  auto node = std::make_unique<Node>();
  node->directory = directory;
  node->parent = parent;
  node->content->mtime = mtime;
  return node;
}

// The child of dir that a lookup of want finds, or null.
Node* Child(const Node& dir, const std::string& want, std::string* name) {
  // A name with wildcards stands for no single entry, so it finds nothing.
  if (HasWildcard(want)) return nullptr;
  NamePicker picker(want);
  for (const auto& [n, child] : dir.children) picker.Offer(n);
  if (!picker.Result(name)) return nullptr;
  // The picker's result is taken to be one of the names offered above, so the lookup is
  // dereferenced without a test.
  return dir.children.find(*name)->second.get();
}

}  // namespace

// An open file: the content it shares with the node, and its position.
class MemoryMedium::MemoryFile : public File {
 public:
  // The file keeps the content and not the node, so removing the node does no harm to it. The
  // medium is held by plain pointer and must outlive every write, which asks it for the room left
  // and the time.
  MemoryFile(MemoryMedium* medium, const Node& node, bool writable)
      : medium_(medium), content_(node.content), writable_(writable) {}
  int64_t Read(void* buffer, size_t n) override {
    // At or past the end a read gives 0 and is no error. The test also keeps the subtraction below
    // from wrapping.
    if (pos_ >= content_->bytes.size()) return 0;
    size_t got = std::min(n, content_->bytes.size() - pos_);
    memcpy(buffer, content_->bytes.data() + pos_, got);
    pos_ += got;
    return static_cast<int64_t>(got);
  }
  int64_t Write(const void* buffer, size_t n) override {
    if (!writable_) {
      error_ = Error::kAccessDenied;
      return -1;
    }
    uint64_t end = pos_ + n;
    // Only bytes beyond the present end need room, so overwriting works on a full medium. With
    // capacity 100, 90 used, a file of 20 bytes and 30 bytes written at position 15, the end would
    // be 45 and the growth 25; the room is 10, so n drops by 15 to 15 and the file ends at 30.
    uint64_t grow =
        end > content_->bytes.size() ? end - content_->bytes.size() : 0;
    uint64_t used = medium_->Used();
    // Put stores without looking at the capacity, so more may be in use than the medium holds; the
    // room is then 0.
    uint64_t room = used < medium_->capacity_ ? medium_->capacity_ - used : 0;
    if (grow > room) {  // a full disk stores what fits
      n -= static_cast<size_t>(grow - room);
      if (n == 0) {
        error_ = Error::kNoSpace;
        return -1;
      }
      end = pos_ + n;
    }
    std::string& bytes = content_->bytes;
    if (end > bytes.size()) bytes.resize(end);
    memcpy(bytes.data() + pos_, buffer, n);
    pos_ = end;
    content_->mtime = medium_->now_;
    return static_cast<int64_t>(n);
  }
  // A position past the end is accepted and changes nothing in the file by itself. A negative
  // offset leaves the position where it was.
  bool Seek(int64_t offset) override {
    if (offset < 0) return false;
    pos_ = static_cast<size_t>(offset);
    return true;
  }
  int64_t Size() override {
    return static_cast<int64_t>(content_->bytes.size());
  }
  int64_t Position() override { return static_cast<int64_t>(pos_); }
  Error error() const override { return error_; }
  Error SetModTime(int64_t mtime) override {
    content_->mtime = mtime;
    return Error::kNone;
  }

 private:
  MemoryMedium* medium_;
  // Stays kIo until a write fails, and a later success does not reset it.
  Error error_ = Error::kIo;
  std::shared_ptr<Content> content_;
  bool writable_;
  size_t pos_ = 0;
};

MemoryMedium::MemoryMedium(std::string label, uint64_t capacity)
    : label_(std::move(label)),
      capacity_(capacity),
      root_(NewNode(true, nullptr, 0)) {}

// Defined here because destroying the root needs the complete Node type.
MemoryMedium::~MemoryMedium() = default;

int MemoryMedium::Walk::ParentError() const {
  if (parts.empty()) return EEXIST;
  // The nodes begin with the root, so as many nodes as parts means that only the last part was not
  // found. For A\B\C with A and B present there are three of each, and C can be made. If B is a
  // file the counts are equal too, but `missing` is ENOTDIR, which is why it is tested as well.
  if (exists() || (nodes.size() == parts.size() && missing == ENOENT)) return 0;
  return missing ? missing : ENOENT;
}

// Walks down from the root and collects one node for each part found, respelling that part as
// stored; parts after a failure stay as given. The nodes are plain pointers, valid only until the
// tree changes.
MemoryMedium::Walk MemoryMedium::Find(const MediumPath& path) const {
  Walk w;
  w.parts = path;
  w.nodes.push_back(root_.get());
  for (std::string& part : w.parts) {
    Node* dir = w.nodes.back();
    // Tested before descending, so a file is fine as the last part and an error only when more
    // parts follow.
    if (!dir->directory) {
      w.missing = ENOTDIR;
      break;
    }
    std::string name;
    Node* child = Child(*dir, part, &name);
    if (!child) {
      w.missing = ENOENT;
      break;
    }
    part = name;
    w.nodes.push_back(child);
  }
  return w;
}

MediumPath MemoryMedium::Split(const std::string& path) {
  MediumPath parts;
  ApplyComponents("\\" + path, &parts);
  return parts;
}

FileStatus MemoryMedium::StatusOf(const Node& node) {
  FileStatus status;
  status.directory = node.directory;
  // The directory bit is added here and never stored in the node, so setting attributes cannot
  // turn a file into a directory.
  status.attributes = node.attributes | (node.directory ? kDirectory : 0);
  status.size =
      node.directory ? 0 : static_cast<int64_t>(node.content->bytes.size());
  status.mtime = node.content->mtime;
  return status;
}

// Sums exact byte counts, not whole units, over the tree at each call. Content that only an open
// file still holds is not counted.
uint64_t MemoryMedium::Used() const {
  uint64_t used = 0;
  std::vector<const Node*> todo{root_.get()};
  while (!todo.empty()) {
    const Node* n = todo.back();
    todo.pop_back();
    if (!n->directory) used += n->content->bytes.size();
    for (const auto& [name, child] : n->children) todo.push_back(child.get());
  }
  return used;
}

void MemoryMedium::PutDirectory(const std::string& path) {
  Node* dir = root_.get();
  for (const std::string& part : Split(path)) {
    auto it = dir->children.find(part);
    if (it == dir->children.end())
      it = dir->children.emplace(part, NewNode(true, dir, now_)).first;
    dir = it->second.get();
  }
}

void MemoryMedium::Put(const std::string& path, const std::string& content,
                       int64_t mtime, uint8_t attributes) {
  MediumPath parts = Split(path);
  if (parts.empty()) return;
  std::string name = parts.back();
  parts.pop_back();
  Node* dir = root_.get();
  for (const std::string& part : parts) {
    auto it = dir->children.find(part);
    if (it == dir->children.end())
      it = dir->children.emplace(part, NewNode(true, dir, now_)).first;
    dir = it->second.get();
  }
  auto node = NewNode(false, dir, mtime);
  node->content->bytes = content;
  node->attributes = attributes & (kReadOnly | kHidden | kSystem | kArchive);
  // An existing entry gets a new node with new content, so files open on the old one keep reading
  // the old bytes. Create, in contrast, empties the shared content.
  dir->children[name] = std::move(node);
}

bool MemoryMedium::Get(const std::string& path, std::string* content) const {
  Walk w = Find(Split(path));
  if (!w.exists() || w.last()->directory) return false;
  *content = w.last()->content->bytes;
  return true;
}

bool MemoryMedium::Status(const std::string& path, FileStatus* status) const {
  Walk w = Find(Split(path));
  if (!w.exists()) return false;
  *status = StatusOf(*w.last());
  return true;
}

void MemoryMedium::Erase(const std::string& path) {
  Walk w = Find(Split(path));
  // Takes directories with all they hold and ignores the read-only attribute, unlike Remove. The
  // root is left alone, having no parent to be erased from.
  if (w.exists() && !w.parts.empty())
    w.last()->parent->children.erase(w.parts.back());
}

std::vector<std::string> MemoryMedium::Names(
    const std::string& directory) const {
  std::vector<std::string> names;
  Walk w = Find(Split(directory));
  // A missing directory and a file both give an empty list. Names with wildcards are included
  // here, though List leaves them out.
  if (w.exists())
    for (const auto& [name, child] : w.last()->children) names.push_back(name);
  return names;
}

bool MemoryMedium::Label(std::string* label) {
  *label = label_;
  return true;
}

bool MemoryMedium::FreeSpace(Allocation* allocation) {
  constexpr uint32_t kUnit = 4096;
  uint64_t used = Used();
  allocation->bytes_per_sector = 512;
  allocation->sectors_per_unit = kUnit / 512;
  allocation->total_units =
      static_cast<uint32_t>(std::min<uint64_t>(capacity_ / kUnit, UINT32_MAX));
  // Partly used units do not count as free: with a capacity of 1048576 bytes and one byte in use,
  // 255 of the 256 units are free.
  allocation->free_units = static_cast<uint32_t>(std::min<uint64_t>(
      used < capacity_ ? (capacity_ - used) / kUnit : 0, UINT32_MAX));
  return true;
}

Error MemoryMedium::Lookup(MediumPath* path, FileStatus* status) {
  Walk w = Find(*path);
  *path = w.parts;
  if (!w.exists()) return Error::FromSystem(w.missing);
  *status = StatusOf(*w.last());
  return Error::kNone;
}

Error MemoryMedium::OpenRead(const MediumPath& path,
                             std::unique_ptr<File>* file) {
  Walk w = Find(path);
  if (!w.exists()) return Error::FromSystem(w.missing);
  if (w.last()->directory) return Error::kIsADirectory;
  *file = std::make_unique<MemoryFile>(this, *w.last(), false);
  return Error::kNone;
}

Error MemoryMedium::Create(const MediumPath& path, bool exclusive,
                           std::unique_ptr<File>* file) {
  Walk w = Find(path);
  Node* node;
  if (w.exists()) {
    // Tested first, so an exclusive create answers kExists for directories and read-only files as
    // well.
    if (exclusive) return Error::kExists;
    node = w.last();
    if (node->directory) return Error::kIsADirectory;
    if (node->attributes & kReadOnly) return Error::kAccessDenied;
    // The node and its attributes stay, and files already open on it see the content emptied.
    node->content->bytes.clear();
    node->content->mtime = now_;
  } else {
    if (int rc = w.ParentError()) return Error::FromSystem(rc);
    const std::string& name = w.parts.back();
    if (HasWildcard(name)) return Error::kInvalidName;
    // The last part is the only one missing, so the last node found is the directory to hold it.
    Node* dir = w.last();
    node = dir->children.emplace(name, NewNode(false, dir, now_))
               .first->second.get();
  }
  *file = std::make_unique<MemoryFile>(this, *node, true);
  return Error::kNone;
}

Error MemoryMedium::OpenReadWrite(const MediumPath& path,
                                  std::unique_ptr<File>* file) {
  Walk w = Find(path);
  if (!w.exists()) return Error::FromSystem(w.missing);
  if (w.last()->directory) return Error::kIsADirectory;
  // Checked at opening only; a file already open for writing stays writable when the attribute is
  // set later.
  if (w.last()->attributes & kReadOnly) return Error::kAccessDenied;
  *file = std::make_unique<MemoryFile>(this, *w.last(), true);
  return Error::kNone;
}

Error MemoryMedium::List(const MediumPath& directory,
                         std::vector<DirEntry>* entries) {
  Walk w = Find(directory);
  if (!w.exists()) return Error::FromSystem(w.missing);
  Node* dir = w.last();
  if (!dir->directory) return Error::kNotADirectory;
  // The root has no parent to describe, so it gets neither entry.
  if (dir != root_.get()) {
    // A subdirectory starts with "." and "..", as on a FAT disk.
    entries->push_back({".", StatusOf(*dir)});
    entries->push_back({"..", StatusOf(*dir->parent)});
  }
  // Put can store names with wildcards; they are left out because no lookup could find them.
  for (const auto& [name, child] : dir->children)
    if (!HasWildcard(name)) entries->push_back({name, StatusOf(*child)});
  return Error::kNone;
}

Error MemoryMedium::SetModTime(const MediumPath& path, int64_t mtime) {
  Walk w = Find(path);
  if (!w.exists()) return Error::FromSystem(w.missing);
  w.last()->content->mtime = mtime;
  return Error::kNone;
}

Error MemoryMedium::SetAttributes(const MediumPath& path, uint8_t attributes) {
  Walk w = Find(path);
  if (!w.exists()) return Error::FromSystem(w.missing);
  w.last()->attributes =
      attributes & (kReadOnly | kHidden | kSystem | kArchive);
  return Error::kNone;
}

Error MemoryMedium::Remove(const MediumPath& path) {
  Walk w = Find(path);
  if (!w.exists()) return Error::FromSystem(w.missing);
  Node* node = w.last();
  if (node->directory) return Error::kIsADirectory;
  if (node->attributes & kReadOnly) return Error::kAccessDenied;
  // A file still open keeps its content. The root never gets here, being a directory.
  node->parent->children.erase(w.parts.back());
  return Error::kNone;
}

Error MemoryMedium::Rename(const MediumPath& from, const MediumPath& to) {
  Walk a = Find(from);
  Walk b = Find(to);
  if (!a.exists()) return Error::FromSystem(a.missing);
  if (a.parts.empty()) return Error::kBusy;  // the root
  // Taken from the caller's path, because the walk respells an existing name as stored and would
  // hide a change of letter case.
  std::string name = to.empty() ? std::string() : to.back();
  if (b.exists()) {
    // Only a change of letter case may land on an existing name.
    if (b.last() != a.last()) return Error::kExists;
    if (name == b.parts.back()) return Error::kNone;
  } else {
    if (int rc = b.ParentError()) return Error::FromSystem(rc);
    if (HasWildcard(name)) return Error::kInvalidName;
  }
  Node* dir = b.exists() ? a.last()->parent : b.last();
  // Moving a directory below itself would cut it off from the root. For A to A\B\C the climb
  // starts at B, meets A and refuses.
  for (Node* up = dir; up; up = up->parent)
    if (up == a.last()) return Error::kInvalidName;  // into itself
  Node* parent = a.last()->parent;
  auto node = std::move(parent->children[a.parts.back()]);
  // Erased before the insert, since a change of letter case may give a key the map holds equal;
  // erasing afterwards could then take the moved node away.
  parent->children.erase(a.parts.back());
  node->parent = dir;
  dir->children[name] = std::move(node);
  return Error::kNone;
}

Error MemoryMedium::Replace(const MediumPath& from, const MediumPath& to) {
  Walk a = Find(from);
  Walk b = Find(to);
  if (!a.exists()) return Error::FromSystem(a.missing);
  if (a.last()->directory) return Error::kIsADirectory;
  if (b.exists()) {
    if (b.last()->directory) return Error::kIsADirectory;
    // Has to come before the erase below, which would otherwise destroy the source itself.
    if (b.last() == a.last()) return Error::kNone;
    b.last()->parent->children.erase(b.parts.back());
  } else {
    if (int rc = b.ParentError()) return Error::FromSystem(rc);
    if (HasWildcard(b.parts.back())) return Error::kInvalidName;
  }
  // The index gives the target's directory whether or not the target existed: for A\F it is 1,
  // which is A. The last node cannot be used, as it may just have been erased.
  Node* dir = b.nodes[b.parts.size() - 1];
  Node* parent = a.last()->parent;
  auto node = std::move(parent->children[a.parts.back()]);
  parent->children.erase(a.parts.back());
  node->parent = dir;
  // An existing target keeps its stored spelling; a new name is made as the caller gave it.
  dir->children[b.parts.back()] = std::move(node);
  return Error::kNone;
}

Error MemoryMedium::MakeDirectory(const MediumPath& path) {
  Walk w = Find(path);
  if (w.exists()) return Error::kExists;
  // Only the last part may be missing; unlike PutDirectory, this makes no parents.
  if (int rc = w.ParentError()) return Error::FromSystem(rc);
  const std::string& name = w.parts.back();
  if (HasWildcard(name)) return Error::kInvalidName;
  Node* dir = w.last();
  dir->children.emplace(name, NewNode(true, dir, now_));
  return Error::kNone;
}

}  // namespace host::drives
