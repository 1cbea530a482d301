// Routing the undo's file calls to the host or to the run's image drives.
#include "install/record/undo_files.h"

#include "host/drives/image_medium.h"
#include "host/system/system.h"
#include "host/text/ascii.h"

namespace install::record {

namespace d = host::drives;

// Routes each file call by the form of its path: a DOS path goes to images_, the drive table
// filled here from the record, and any other path goes to host_. Open has to run before DOS paths
// are used, since nothing else here puts a drive into images_. It stops at the first image that
// fails, and drives inserted before that stay in the table.
bool UndoFiles::Open(const Json& head, std::string* err) {
  for (const Json& drive : Member(head, "drives")) {
    const std::string& letter = Text(drive, "letter");
    const Json& sources = Member(drive, "sources");
    // A drive with two sources, or with one that is not an image, is passed over without an error.
    if (letter.size() != 2 || !sources.is_array() || sources.size() != 1 ||
        !Flag(sources[0], "image"))
      continue;
    char l = host::text::AsciiUpper(letter[0]);
    // A letter "c:" counts as C and is taken, while "A:" and "B:" are left out.
    if (l < 'C' || l > 'Z') continue;
    std::unique_ptr<d::Medium> medium =
        d::OpenImageMedium(Text(sources[0], "path"), err, true);
    if (!medium) return false;
    std::vector<std::unique_ptr<d::Medium>> media;
    media.push_back(std::move(medium));
    // The table takes over the medium, so the image stays open as long as the table holds it.
    if (!images_.Insert(l, std::move(media), err)) return false;
  }
  return true;
}

namespace {
// A DOS path names a drive; a host path the undoing is given is absolute.
bool IsDosPath(const std::string& path) {
  // The length test comes first so that the indexing stays in range. "c:\X" passes; "C:", "C:X"
  // and "/home/me" do not and go to the host.
  return path.size() >= 3 && path[1] == ':' && path[2] == '\\' &&
         host::text::AsciiUpper(path[0]) >= 'A' &&
         host::text::AsciiUpper(path[0]) <= 'Z';
}
}  // namespace

d::FileSystem& UndoFiles::For(const std::string& path) {
  // A DOS path never falls back to the host, even when its drive has no image here.
  if (IsDosPath(path)) return images_;
  return host_;
}

host::Error UndoFiles::RemoveDirectory(const std::string& path) {
  // Branches here instead of using For because the host side is a system call, not a method of
  // host_.
  if (IsDosPath(path)) return images_.RemoveDirectory(path);
  return host::system::RemoveEmptyDirectory(path);
}

host::Error UndoFiles::OpenRead(const std::string& path,
                                std::unique_ptr<d::File>* file) {
  return For(path).OpenRead(path, file);
}
host::Error UndoFiles::Create(const std::string& path, bool exclusive,
                              std::unique_ptr<d::File>* file) {
  return For(path).Create(path, exclusive, file);
}
host::Error UndoFiles::OpenReadWrite(const std::string& path,
                                     std::unique_ptr<d::File>* file) {
  return For(path).OpenReadWrite(path, file);
}
host::Error UndoFiles::Stat(const std::string& path, d::FileStatus* status) {
  return For(path).Stat(path, status);
}
host::Error UndoFiles::List(const std::string& directory,
                            std::vector<d::DirEntry>* entries) {
  return For(directory).List(directory, entries);
}
host::Error UndoFiles::SetModTime(const std::string& path, int64_t mtime) {
  return For(path).SetModTime(path, mtime);
}
host::Error UndoFiles::SetAttributes(const std::string& path,
                                     uint8_t attributes) {
  return For(path).SetAttributes(path, attributes);
}
host::Error UndoFiles::Remove(const std::string& path) {
  return For(path).Remove(path);
}
host::Error UndoFiles::Rename(const std::string& from, const std::string& to) {
  // Only from picks the side, so both paths must be of the same kind; Replace follows the same
  // rule.
  return For(from).Rename(from, to);
}
host::Error UndoFiles::Replace(const std::string& from, const std::string& to) {
  return For(from).Replace(from, to);
}
host::Error UndoFiles::MakeDirectory(const std::string& path) {
  return For(path).MakeDirectory(path);
}

}  // namespace install::record
