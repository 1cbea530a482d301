// ISO 9660 images through libiso9660: the library reads the volume
// descriptor and the directory records; contents are read with pread from
// the extent each record names.
#include "host/drives/iso_image.h"

#include <cdio/iso9660.h>
#include <cdio/logging.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>

namespace host::drives {
namespace {

constexpr uint64_t kSectorSize = ISO_BLOCKSIZE;
constexpr uint64_t kDescriptorOffset = 16 * kSectorSize;
// More entries than any directory of a real CD holds; a record claiming more
// is damage, not a directory to walk.
constexpr size_t kMaxEntries = 65536;

// The library reports what it cannot read on standard error; the drive layer
// reports failures itself, in the installer's own words.
void Quiet(cdio_log_level_t, const char*) {}

iso9660_t* Handle(void* p) { return static_cast<iso9660_t*>(p); }

std::string CleanName(const char* recorded) {
  std::string name = recorded;
  if (size_t semicolon = name.find(';'); semicolon != std::string::npos)
    name.resize(semicolon);
  if (!name.empty() && name.back() == '.') name.pop_back();
  return name;
}

bool ReadAt(int fd, void* buffer, size_t n, uint64_t offset) {
  char* p = static_cast<char*>(buffer);
  while (n > 0) {
    ssize_t got = ::pread(fd, p, n, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    n -= static_cast<size_t>(got);
    offset += static_cast<uint64_t>(got);
  }
  return true;
}

}  // namespace

class IsoImage::ExtentFile : public File {
 public:
  ExtentFile(int fd, uint64_t offset, uint64_t size, bool inside)
      : fd_(fd), offset_(offset), size_(size), inside_(inside) {}
  ~ExtentFile() override { ::close(fd_); }

  int64_t Read(void* buffer, size_t n) override {
    if (n == 0 || pos_ >= size_) return 0;
    if (!inside_) return -1;
    uint64_t want = std::min<uint64_t>(n, size_ - pos_);
    if (!ReadAt(fd_, buffer, want, offset_ + pos_)) return -1;
    pos_ += want;
    return static_cast<int64_t>(want);
  }
  int64_t Write(const void*, size_t) override {
    errno = EROFS;
    return -1;
  }
  bool Seek(int64_t offset) override {
    if (offset < 0) return false;
    pos_ = static_cast<uint64_t>(offset);
    return true;
  }
  int64_t Size() override { return static_cast<int64_t>(size_); }
  int64_t Position() override { return static_cast<int64_t>(pos_); }

 private:
  int fd_;
  uint64_t offset_, size_;
  bool inside_;  // the extent lies inside the image file
  uint64_t pos_ = 0;
};

bool IsoImage::Recognize(const uint8_t* sector16, size_t n) {
  return n >= 6 && std::memcmp(sector16 + 1, "CD001", 5) == 0;
}

std::unique_ptr<IsoImage> IsoImage::Open(const std::string& path,
                                         std::string* err) {
  cdio_log_set_handler(Quiet);
  std::unique_ptr<IsoImage> image(new IsoImage);
  image->fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (image->fd_ < 0 || ::fstat(image->fd_, &st) != 0) {
    *err = path + ": " + strerror(errno);
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {
    *err = path + ": not a regular file";
    return nullptr;
  }
  image->image_size_ = static_cast<uint64_t>(st.st_size);
  uint8_t descriptor[8];
  if (!ReadAt(image->fd_, descriptor, sizeof descriptor, kDescriptorOffset) ||
      !Recognize(descriptor, sizeof descriptor)) {
    *err = path + ": not an ISO 9660 image";
    return nullptr;
  }
  iso9660_t* iso = iso9660_open_ext(path.c_str(), ISO_EXTENSION_NONE);
  if (!iso) {
    *err = path + ": damaged ISO 9660 image";
    return nullptr;
  }
  image->iso_ = iso;
  char* id = nullptr;
  if (iso9660_ifs_get_volume_id(iso, &id) && id) {
    image->label_ = id;
    while (!image->label_.empty() && image->label_.back() == ' ')
      image->label_.pop_back();
  }
  free(id);
  return image;
}

IsoImage::~IsoImage() {
  if (iso_) iso9660_close(Handle(iso_));
  if (fd_ >= 0) ::close(fd_);
}

namespace {

bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto up = [](char c) {
             return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
           };
           return up(x) == up(y);
         });
}

// The recorded entries of a directory, skipping "." and "..".
template <typename Visit>
int ForEachRecord(iso9660_t* iso, const std::string& recorded_path,
                  Visit visit) {
  CdioList_t* list = iso9660_ifs_readdir(iso, recorded_path.c_str());
  if (!list) return EIO;
  CdioListNode_t* node;
  _CDIO_LIST_FOREACH(node, list) {
    auto* st = static_cast<iso9660_stat_t*>(_cdio_list_node_data(node));
    if (st->filename[0] == '\0' || st->filename[0] == '\1' ||
        !std::strcmp(st->filename, ".") || !std::strcmp(st->filename, ".."))
      continue;
    if (!visit(*st)) break;
  }
  iso9660_filelist_free(list);
  return 0;
}

}  // namespace

int IsoImage::Directory(const std::string& path,
                        std::vector<IsoEntry>* entries) {
  entries->clear();
  // Each name is looked up without regard to case in its parent, and the
  // directory is then read under its recorded name.
  std::string recorded = "/";
  size_t start = 0;
  while (start < path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string component = path.substr(start, end - start);
    start = end + 1;
    if (component.empty()) continue;
    std::string found;
    int e = ForEachRecord(Handle(iso_), recorded, [&](iso9660_stat_t& st) {
      if (st.type == iso9660_stat_s::_STAT_DIR &&
          SameName(CleanName(st.filename), component)) {
        found = st.filename;
        return false;
      }
      return true;
    });
    if (e != 0) return e;
    if (found.empty()) return ENOENT;
    recorded += found + "/";
  }

  int result = 0;
  int e = ForEachRecord(Handle(iso_), recorded, [&](iso9660_stat_t& st) {
    std::string name = CleanName(st.filename);
    if (name.empty()) return true;
    if (entries->size() == kMaxEntries || st.lsn < 0) {
      result = EIO;
      return false;
    }
    IsoEntry entry;
    entry.name = name;
    entry.directory = st.type == iso9660_stat_s::_STAT_DIR;
    entry.attributes = kReadOnly | (entry.directory ? kDirectory : 0);
    entry.size = entry.directory ? 0 : st.size;
    entry.offset = static_cast<uint64_t>(st.lsn) * kSectorSize;
    // The library gives the recording time converted to local time.
    std::tm tm = st.tm;
    tm.tm_isdst = -1;
    entry.mtime = static_cast<int64_t>(std::mktime(&tm));
    entries->push_back(std::move(entry));
    return true;
  });
  if (e == 0) e = result;
  if (e != 0) entries->clear();
  return e;
}

std::unique_ptr<File> IsoImage::OpenFile(const IsoEntry& entry) {
  int fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  bool inside =
      entry.offset <= image_size_ && entry.size <= image_size_ - entry.offset;
  return std::make_unique<ExtentFile>(fd, entry.offset, entry.size, inside);
}

}  // namespace host::drives
