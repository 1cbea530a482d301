// Manifest writing: the head on the first line, each change appended as
// one line in one write, the closing part at the end of the run.
#include "install/record/manifest.h"

#include <cstring>
#include <ctime>

#include "host/system/system.h"

namespace install::record {
namespace {

namespace d = host::drives;

// "2026-12-21 12:00:00" in local time, or the name form "20261221-120000".
std::string TimeText(std::time_t t, bool for_name) {
  // localtime_r reads the zone once; localtime would look at the zone file
  // again for every line.
  std::tm tm{};
  localtime_r(&t, &tm);
  char buffer[32];
  std::strftime(buffer, sizeof buffer,
                for_name ? "%Y%m%d-%H%M%S" : "%Y-%m-%d %H:%M:%S", &tm);
  return buffer;
}

// Creates each missing directory of a host path.
host::Error MakeDirectories(d::FileSystem* files, const std::string& path) {
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/') continue;
    host::Error e = files->MakeDirectory(path.substr(0, i));
    if (e && e != host::Error::kExists) return e;
  }
  return host::Error::kNone;
}

}  // namespace

ManifestWriter::ManifestWriter(d::FileSystem* files, std::string installs,
                               Json head, std::string log_path)
    : files_(files),
      installs_(std::move(installs)),
      log_path_(std::move(log_path)),
      head_(std::move(head)) {}

ManifestWriter::~ManifestWriter() = default;

bool ManifestWriter::Start() {
  if (failed_) return false;
  std::time_t now = std::time(nullptr);
  if (host::Error e = MakeDirectories(files_, installs_)) {
    error_ = installs_ + ": " + e.text();
    failed_ = true;
    return false;
  }
  std::string base = installs_ + "/" + TimeText(now, true);
  for (int n = 1;; ++n) {
    std::string candidate = n == 1 ? base : base + "-" + std::to_string(n);
    host::Error e = files_->MakeDirectory(candidate);
    if (e.ok()) {
      directory_ = candidate;
      break;
    }
    if (e != host::Error::kExists || n == 1000) {
      error_ = candidate + ": " + e.text();
      failed_ = true;
      return false;
    }
  }
  path_ = directory_ + "/manifest.json";
  if (host::Error e = files_->Create(path_, /*exclusive=*/true, &manifest_)) {
    error_ = path_ + ": " + e.text();
    failed_ = true;
    manifest_.reset();
    return false;
  }
  Json head = head_.is_object() ? head_ : Json::object();
  head["format"] = kManifestFormat;
  head["version"] = kManifestVersion;
  head["digest"] = DigestName(DigestKind::kXxh3_128);
  head["started"] = TimeText(now, false);
  std::string text = DumpRecord(head);
  // The head's members, then the changes array left open.
  text.pop_back();
  text += std::string(text.size() > 1 ? "," : "") + "\"changes\":[";
  return Append(text);
}

bool ManifestWriter::Append(const std::string& text) {
  if (!manifest_) return false;
  int64_t n = manifest_->Write(text.data(), text.size());
  if (n != static_cast<int64_t>(text.size())) {
    if (error_.empty()) error_ = path_ + ": write failed";
    return false;
  }
  return true;
}

void ManifestWriter::Log(const Json& change) {
  if (log_path_.empty()) return;
  if (!log_) {
    host::Error e = files_->OpenReadWrite(log_path_, &log_);
    if (e == host::Error::kNotFound)
      e = files_->Create(log_path_, false, &log_);
    if (e || !log_->Seek(log_->Size())) {
      if (error_.empty())
        error_ = log_path_ + ": " + (e ? e : host::Error::kIo).text();
      log_path_.clear();
      log_.reset();
      return;
    }
  }
  std::string line = Text(change, "time") + " " + Text(change, "op");
  for (const char* key :
       {"dos", "from", "to", "file", "group", "title", "program"}) {
    if (HasText(change, key))
      line += std::string(" ") + key + "=" + Text(change, key);
  }
  for (const char* key : {"host", "from_host", "to_host"}) {
    if (HasText(change, key)) line += " (" + Text(change, key) + ")";
  }
  line += "\n";
  if (log_->Write(line.data(), line.size()) !=
          static_cast<int64_t>(line.size()) &&
      error_.empty())
    error_ = log_path_ + ": write failed";
}

bool ManifestWriter::Record(Json change) {
  std::vector<Json> one;
  one.push_back(std::move(change));
  return RecordAll(std::move(one));
}

bool ManifestWriter::RecordAll(std::vector<Json> changes) {
  // After the closing part a line would make the manifest unreadable.
  if (finished_) return false;
  if (changes.empty()) return true;
  const std::string time = TimeText(std::time(nullptr), false);
  for (Json& change : changes) {
    change["time"] = time;
    Log(change);
  }
  if (!manifest_ && !Start()) return false;
  std::string text;
  for (const Json& change : changes) {
    text += changes_ == 0 ? "\n" : "\n,";
    text += DumpRecord(change);
    ++changes_;
  }
  return Append(text);
}

std::string ManifestWriter::SaveCopy(const std::string& host_path,
                                     bool may_link) {
  return Save(*files_, host_path, may_link);
}

std::string ManifestWriter::SaveCopy(d::FileSystem& from,
                                     const std::string& path) {
  return Save(from, path, /*may_link=*/false);
}

std::string ManifestWriter::Save(d::FileSystem& from, const std::string& path,
                                 bool may_link) {
  if (!manifest_ && !Start()) return "";
  std::string name = "saved/" + std::to_string(++saved_);
  std::string target = directory_ + "/" + name;
  if (saved_ == 1) {
    host::Error e = files_->MakeDirectory(directory_ + "/saved");
    if (e && e != host::Error::kExists) return "";
  }
  if (may_link && host::system::HardLink(path, target).ok()) return name;
  std::unique_ptr<d::File> in, out;
  if (from.OpenRead(path, &in) ||
      files_->Create(target, /*exclusive=*/true, &out))
    return "";
  bool ok = true;
  char buffer[65536];
  for (;;) {
    int64_t got = in->Read(buffer, sizeof buffer);
    if (got <= 0) {
      ok = got == 0;
      break;
    }
    if (out->Write(buffer, static_cast<size_t>(got)) != got) {
      ok = false;
      break;
    }
  }
  ok = ok && out->Sync();
  out.reset();
  if (ok) return name;
  // A copy cut short would read as the file's old contents.
  (void)files_->Remove(target);  // what counts is that the copy failed
  return "";
}

void ManifestWriter::Finish(int exit_code) {
  if (!manifest_ || finished_) return;
  finished_ = true;
  Append("\n],\"complete\":true,\"exit_code\":" + std::to_string(exit_code) +
         "}\n");
  manifest_->Sync();
}

}  // namespace install::record
