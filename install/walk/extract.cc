// The extractor: plain files through the copy engine, compressed files
// through the expander, split files joined, all written to a drive table
// whose drives are folders of the output directory (so no name on a medium
// can reach outside it), or to nothing when the disks are only tested.
#include "install/walk/extract.h"

#include <cstring>

#include "host/drives/directory_medium.h"
#include "host/system/system.h"
#include "host/text/ascii.h"
#include "install/files/copy_engine.h"
#include "install/files/expander.h"
#include "install/files/file_record.h"
#include "install/walk/walker.h"

namespace install::walk {
namespace {

using host::drives::FileStatus;
using host::drives::FileSystem;

/// The drive number of a DOS path's letter, or 0 when it has none.
int DriveOf(const std::string& path) {
  // A second character other than a colon, or a string shorter than two, gives 0, and so does a
  // colon after anything but a letter. "c:\docs" gives 3. The result stays within 0 to 26, which
  // is what lets it index the 27 entries of mapped_ without a further check.
  if (path.size() < 2 || path[1] != ':') return 0;
  char letter = host::text::AsciiUpper(path[0]);
  return letter >= 'A' && letter <= 'Z' ? letter - 'A' + 1 : 0;
}

/// A file that takes every byte and keeps none.
class NullFile : public host::drives::File {
 public:
  // Zero bytes is how a File tells its end, so a caller that reads here stops at once instead of
  // seeing an error.
  int64_t Read(void*, size_t) override { return 0; }
  // Claims the full count, because a caller that compares it with what it asked for would take
  // less as a failed write. Size follows the furthest position: 512 bytes, a seek to 0 and 100
  // more bytes leave the size at 512.
  int64_t Write(const void*, size_t n) override {
    position_ += static_cast<int64_t>(n);
    if (position_ > size_) size_ = position_;
    return static_cast<int64_t>(n);
  }
  bool Seek(int64_t offset) override {
    position_ = offset;
    return offset >= 0;
  }
  int64_t Size() override { return size_; }
  int64_t Position() override { return position_; }

 private:
  int64_t position_ = 0;
  int64_t size_ = 0;
};

/// Where a test run "writes": every file can be created, none exists.
class DiscardFileSystem : public FileSystem {
 public:
  host::Error OpenRead(const std::string&,
                       std::unique_ptr<host::drives::File>*) override {
    return host::Error::kNotFound;
  }
  host::Error Create(const std::string&, bool,
                     std::unique_ptr<host::drives::File>* file) override {
    *file = std::make_unique<NullFile>();
    return host::Error::kNone;
  }
  host::Error OpenReadWrite(
      const std::string&, std::unique_ptr<host::drives::File>* file) override {
    *file = std::make_unique<NullFile>();
    return host::Error::kNone;
  }
  host::Error Stat(const std::string&, FileStatus*) override {
    return host::Error::kNotFound;
  }
  host::Error List(const std::string&,
                   std::vector<host::drives::DirEntry>*) override {
    return host::Error::kNotFound;
  }
  // This and the calls below claim success without doing anything, so that steps following a
  // write, such as setting the time, do not fail a test run.
  host::Error SetModTime(const std::string&, int64_t) override {
    return host::Error::kNone;
  }
  host::Error SetAttributes(const std::string&, uint8_t) override {
    return host::Error::kNone;
  }
  host::Error Remove(const std::string&) override { return host::Error::kNone; }
  host::Error Rename(const std::string&, const std::string&) override {
    return host::Error::kNone;
  }
  host::Error Replace(const std::string&, const std::string&) override {
    return host::Error::kNone;
  }
  host::Error MakeDirectory(const std::string&) override {
    return host::Error::kNone;
  }
};

}  // namespace

/// DOS paths on the output drives go to the output, all others to the
/// media, so the copy engine and the expander read from one and write to
/// the other through one FileSystem.
class Extractor::Router : public FileSystem {
 public:
  Router(FileSystem& sources, FileSystem& output, const bool* output_drives)
      : sources_(sources), output_(output), output_drives_(output_drives) {}

  // Opening, like the other calls with one path, goes to whichever side owns the drive letter; the
  // path is passed on unchanged.
  host::Error OpenRead(const std::string& p,
                       std::unique_ptr<host::drives::File>* f) override {
    return For(p).OpenRead(p, f);
  }
  host::Error Create(const std::string& p, bool e,
                     std::unique_ptr<host::drives::File>* f) override {
    return For(p).Create(p, e, f);
  }
  host::Error OpenReadWrite(const std::string& p,
                            std::unique_ptr<host::drives::File>* f) override {
    return For(p).OpenReadWrite(p, f);
  }
  host::Error Stat(const std::string& p, FileStatus* s) override {
    return For(p).Stat(p, s);
  }
  host::Error List(const std::string& p,
                   std::vector<host::drives::DirEntry>* e) override {
    return For(p).List(p, e);
  }
  host::Error SetModTime(const std::string& p, int64_t t) override {
    return For(p).SetModTime(p, t);
  }
  host::Error SetAttributes(const std::string& p, uint8_t a) override {
    return For(p).SetAttributes(p, a);
  }
  host::Error Remove(const std::string& p) override { return For(p).Remove(p); }
  // Two paths with the same letter lie on the same side, so one FileSystem can do the rename. With
  // different letters one could be on the media and the other on the output, and the call is
  // refused before either side sees it.
  host::Error Rename(const std::string& a, const std::string& b) override {
    return DriveOf(a) == DriveOf(b) ? For(a).Rename(a, b)
                                    : host::Error::kCrossDrive;
  }
  host::Error Replace(const std::string& a, const std::string& b) override {
    return DriveOf(a) == DriveOf(b) ? For(a).Replace(a, b)
                                    : host::Error::kCrossDrive;
  }
  host::Error MakeDirectory(const std::string& p) override {
    return For(p).MakeDirectory(p);
  }

 private:
  // The table is read at call time, so a drive that PrepareDrive maps later is routed to the
  // output from then on. Entry 0 is never set, which sends a path without a drive letter to the
  // sources.
  FileSystem& For(const std::string& path) {
    return output_drives_[DriveOf(path)] ? output_ : sources_;
  }
  FileSystem& sources_;
  FileSystem& output_;
  const bool* output_drives_;
};

// Either discard_ or out_ is created, never both, and a null out_ is how the other methods
// recognise a test run. The router keeps references to the output and a pointer to mapped_ itself,
// not a copy, so it sees drives as they are added. It is declared after both outputs and therefore
// destroyed before them.
Extractor::Extractor(host::drives::Drives& sources,
                     const ExtractOptions& options, ReportFn report)
    : sources_(sources), options_(options), report_(std::move(report)) {
  FileSystem* output;
  if (options_.directory.empty()) {
    discard_ = std::make_unique<DiscardFileSystem>();
    output = discard_.get();
  } else {
    out_ = std::make_unique<host::drives::DriveTable>();
    output = out_.get();
  }
  router_ = std::make_unique<Router>(sources_, *output, mapped_);
}

// Defined here because Router is incomplete in the header, and destroying the unique_ptr that
// holds it needs the complete type.
Extractor::~Extractor() = default;

// Has to succeed before the router is given a target, since an unmapped letter leads to the media.
// Success is remembered per drive; a failure is not, so the next file for that drive tries again
// and gets its own report.
bool Extractor::PrepareDrive(const std::string& target, std::string* why) {
  int drive = DriveOf(target);
  if (drive != 0 && mapped_[drive]) return true;
  if (drive == 0) {
    *why = target + ": a target without a drive letter";
    return false;
  }
  // The router decides by letter alone. If A: were both a disk drive and a target, mapping it
  // would turn later reads of the disks towards the output folder.
  if (sources_.IsMapped(drive)) {
    *why = target + ": the target is on a drive of the media";
    return false;
  }
  if (out_) {
    // The inverse of DriveOf: drive 3 gives 'C', and with the directory "out" the folder is
    // "out/C".
    const char letter = static_cast<char>('A' + drive - 1);
    // DIR and every directory above it, then DIR/L: the drive's one medium.
    std::string folder = options_.directory + "/" + letter;
    if (host::Error e = host::system::MakeDirectories(folder)) {
      *why = folder + ": " + e.text();
      return false;
    }
    std::vector<std::unique_ptr<host::drives::Medium>> media;
    // A medium that could not be opened is put in the list as null and caught by the check below,
    // with the reason already in *why.
    media.push_back(host::drives::DirectoryMedium::Open(folder, "", why));
    if (!media.back() || !out_->Insert(letter, std::move(media), why))
      return false;
  }
  // Set last, so that a drive whose folder or medium failed is not routed to the output. A test
  // run arrives here without a folder, and its writes then go to the discarding file system.
  mapped_[drive] = true;
  return true;
}

// A target in written_ may be replaced without force, because a later file of the same path takes
// the place of an earlier one in the walk. That is checked before the disk, where the run's own
// file would look like one that was there before.
bool Extractor::MayWrite(const WalkedFile& file) {
  if (!out_ || options_.force || written_.count(PathKey(file.target)))
    return true;
  FileStatus status;
  // An Error is true when the call failed, so a failing Stat means that nothing was found in the
  // way.
  if (out_->Stat(file.target, &status)) return true;
  Fail(file, Problem::kTargetExists,
       file.target + " exists already (--force replaces it)");
  return false;
}

// Sets the failure flag even without a report function, so failed() can be relied on either way.
// For an assembled file the record is null, as it has no disk.
void Extractor::Fail(const WalkedFile& file, Problem problem,
                     const std::string& detail) {
  failed_ = true;
  if (report_) report_({problem, file.disk, detail});
}

// The walk's own problems pass through here and count towards failed() like those of the
// extractor.
void Extractor::Report(const WalkProblem& problem) {
  failed_ = true;
  if (report_) report_(problem);
}

// Called for files that went through whole. A size of -1 means unknown and adds nothing to the
// byte total, though the file itself is counted.
void Extractor::Count(const WalkedFile& file) {
  ++files_;
  if (file.size > 0) bytes_ += file.size;
  if (options_.progress) options_.progress(files_, bytes_);
}

void Extractor::Directory(const std::string& target) {
  std::string why;
  // A drive that cannot be prepared is passed over silently here; File meets the same refusal and
  // reports it with the disk it belongs to.
  if (!out_ || !PrepareDrive(target, &why)) return;
  // Every directory along the path, as COPY creates them; failures show
  // when the first file is written.
  for (size_t i = 3; i < target.size(); ++i)
    if (target[i] == '\\') out_->MakeDirectory(target.substr(0, i));
  out_->MakeDirectory(target);
}

// The drive is prepared first, then permission to write is settled, and then the source is read
// through the router. A failure at any step is reported and ends this file alone; the target
// enters written_ and the totals after success.
void Extractor::File(const WalkedFile& file) {
  std::string why;
  if (!PrepareDrive(file.target, &why)) {
    Fail(file, Problem::kWriteFailed, why);
    return;
  }
  if (!MayWrite(file)) return;
  int status;
  files::ExpandResult result;
  // The expander receives a directory, not a file name, because it takes the name from the
  // compressed header. "C:\APPS\README.TXT" is cut to "C:\APPS\", keeping the backslash.
  // Upper-casing the whole path matches the target that the walker worked out from the same
  // header.
  if (file.kind == FileKind::kCompressed) {
    files::ExpandOptions options;
    options.upper_case = files::UpperCase::kWholePath;
    options.result = &result;
    status = files::ExpandCompressedFile(
        *router_, file.source,
        file.target.substr(0, file.target.rfind('\\') + 1), options);
  } else {
    std::unique_ptr<host::drives::File> in;
    status = router_->OpenRead(file.source, &in).ok()
                 ? files::CopyPlainFile(*router_, file.target, std::move(in),
                                        file.mtime)
                 : files::kSourceUnavailable;
  }
  if (status != files::kFileOk) {
    // These three statuses concern the output side; any other failure is put down to the file on
    // the disk. A plain copy leaves result untouched, so the system's own error text is added for
    // expanded files alone.
    bool write = status == files::kTargetUnavailable ||
                 status == files::kWriteFailed ||
                 status == files::kSetTimeFailed;
    std::string detail = file.source + ": " + files::FileStatusText(status);
    if (result.system_error) detail += " (" + result.system_error.text() + ")";
    Fail(file, write ? Problem::kWriteFailed : Problem::kDamagedFile, detail);
    return;
  }
  // Recorded under the folded key, so a later file whose target differs merely in case or slashes
  // is recognised as the same one.
  written_.insert(PathKey(file.target));
  Count(file);
}

void Extractor::Assemble(const WalkedFile& file) {
  if (!out_) return;  // The pieces were read when they were copied.
  std::string why;
  if (!PrepareDrive(file.target, &why)) {
    Fail(file, Problem::kWriteFailed, why);
    return;
  }
  // Erasing the key tells whether this run wrote the piece. A piece it did not write was there
  // before and stays on the drive.
  if (!MayWrite(file)) {
    // The pieces were only a step towards the target.
    for (const WalkedFile& piece : file.pieces)
      if (written_.erase(PathKey(piece.target))) out_->Remove(piece.target);
    return;
  }
  std::unique_ptr<host::drives::File> target;
  if (out_->Create(file.target, false, &target)) {
    Fail(file, Problem::kWriteFailed, file.target + ": cannot be created");
    return;
  }
  // One buffer of 1 MiB serves all pieces, so memory use does not grow with their size.
  std::vector<uint8_t> buffer(1 << 20);
  for (const WalkedFile& piece : file.pieces) {
    std::unique_ptr<host::drives::File> in;
    if (out_->OpenRead(piece.target, &in)) {
      Fail(file, Problem::kWriteFailed, piece.target + ": cannot be read");
      return;
    }
    for (;;) {
      // Negative is a read error and zero the end of the piece; a short read in between is normal
      // and the loop goes on.
      int64_t got = in->Read(buffer.data(), buffer.size());
      if (got < 0) {
        Fail(file, Problem::kWriteFailed, piece.target + ": cannot be read");
        return;
      }
      if (got == 0) break;
      if (target->Write(buffer.data(), static_cast<size_t>(got)) != got) {
        Fail(file, Problem::kWriteFailed, file.target + ": cannot be written");
        return;
      }
    }
    // The piece is closed before it is removed, as some systems refuse to delete an open file.
    // Removing pieces as they are consumed also keeps the extra space needed near the size of one
    // piece.
    in.reset();
    out_->Remove(piece.target);
    written_.erase(PathKey(piece.target));
  }
  // Closed before the time is set, so that closing it cannot change the time again. An assembly
  // without pieces has no time to take over and keeps the time of writing.
  target.reset();
  if (!file.pieces.empty()) out_->SetModTime(file.target, file.mtime);
  // Count is not called: the bytes were already added when the pieces were copied.
  written_.insert(PathKey(file.target));
}

}  // namespace install::walk
