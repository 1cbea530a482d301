// SPDX-License-Identifier: GPL-3.0-or-later
// Manifest writing: the head on the first line, each change appended as
// one line in one write, the closing part at the end of the run.
#include "install/record/manifest.h"

#include <cstring>

#include "host/clock/clock.h"
#include "host/system/system.h"

namespace install::record {
namespace {

namespace d = host::drives;

// The completions RecordLater keeps before it writes them itself.
constexpr size_t kHeldBytes = 16 << 10;

// "2026-12-21 12:00:00" in local time, or the name form "20261221-120000".
std::string TimeText(int64_t t, bool for_name) {
  return host::clock::FormatLocalTime(
      t, for_name ? "%Y%m%d-%H%M%S" : "%Y-%m-%d %H:%M:%S");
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
  int64_t now = host::clock::CalendarSeconds();
  if (host::Error e = d::MakeDirectories(*files_, installs_)) {
    error_ = installs_ + ": " + e.text();
    failed_ = true;
    return false;
  }
  // The run's directory is made under a hidden name, given its manifest
  // with the head, and only then takes its name: a run ended at any moment
  // leaves no directory of its name without a readable manifest (at worst a
  // hidden one, before any change was made).
  const std::string name = TimeText(now, true);
  auto first_free = [&](const std::string& base, auto make) -> std::string {
    for (int n = 1;; ++n) {
      std::string candidate = n == 1 ? base : base + "-" + std::to_string(n);
      host::Error e = make(candidate);
      if (e.ok()) return candidate;
      if (e != host::Error::kExists || n == 1000) {
        error_ = candidate + ": " + e.text();
        failed_ = true;
        return "";
      }
    }
  };
  const std::string making = first_free(
      installs_ + "/." + name,
      [&](const std::string& c) { return files_->MakeDirectory(c); });
  if (making.empty()) return false;
  path_ = making + "/manifest.json";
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
  if (!Append(text)) {
    failed_ = true;
    manifest_.reset();
    return false;
  }
  directory_ = first_free(installs_ + "/" + name, [&](const std::string& c) {
    return files_->Rename(making, c);
  });
  if (directory_.empty()) {
    manifest_.reset();
    return false;
  }
  path_ = directory_ + "/manifest.json";
  return true;
}

bool ManifestWriter::Append(const std::string& text) {
  if (!manifest_) return false;
  int64_t n = manifest_->Write(text.data(), text.size());
  // A short write counts as a failure. Only the first message is kept, as later failures often
  // follow from it.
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

const std::string& ManifestWriter::Now() {
  const int64_t now = host::clock::CalendarSeconds();
  if (time_text_.empty() || now != time_seconds_) {
    time_seconds_ = now;
    time_text_ = TimeText(now, false);
  }
  return time_text_;
}

template <typename Change>
bool ManifestWriter::WriteWithHeld(const Change& change) {
  // One buffer for every write, its room kept from line to line; the held
  // completions go first, in their order.
  lines_.swap(held_);
  held_.clear();
  AppendLine(change, &lines_);
  const bool ok = Append(lines_);
  lines_.clear();
  return ok;
}

bool ManifestWriter::Record(Json change) {
  // After the closing part a line would make the manifest unreadable.
  if (finished_) return false;
  change["time"] = Now();
  Log(change);
  if (!manifest_ && !Start()) return false;
  return WriteWithHeld(DumpRecord(change));
}

void ManifestWriter::AppendLine(const std::string& text, std::string* out) {
  *out += changes_ == 0 ? "\n" : "\n,";
  *out += text;
  ++changes_;
}

void ManifestWriter::AppendLine(const Line& change, std::string* out) {
  *out += changes_ == 0 ? "\n" : "\n,";
  line_writer_.Append(change, out);
  ++changes_;
}

bool ManifestWriter::Ready(const Line& change) {
  if (finished_) return false;
  if (!change.whole()) {
    if (error_.empty()) error_ = "a change of the record has too many members";
    return false;
  }
  if (!log_path_.empty()) Log(change.ToJson());
  return manifest_ || Start();
}

bool ManifestWriter::Record(Line change) {
  change.Set("time", Now());
  if (!Ready(change)) return false;
  return WriteWithHeld(change);
}

bool ManifestWriter::RecordLater(Line completion) {
  completion.Set("time", Now());
  if (!Ready(completion)) return false;
  AppendLine(completion, &held_);
  // Kept to a few pages: many small files closed in a row still come out
  // in writes of some size, and the memory stays small.
  return held_.size() < kHeldBytes || Flush();
}

bool ManifestWriter::Flush() {
  if (held_.empty()) return true;
  const bool ok = Append(held_);
  held_.clear();
  return ok;
}

bool ManifestWriter::NextSaved(std::string* name, std::string* target) {
  if (!manifest_ && !Start()) return false;
  *name = "saved/" + std::to_string(++saved_);
  *target = directory_ + "/" + *name;
  if (saved_ == 1) {
    host::Error e = files_->MakeDirectory(directory_ + "/saved");
    if (e && e != host::Error::kExists) return false;
  }
  return true;
}

std::string ManifestWriter::CopyInto(d::File& in, const std::string& name,
                                     const std::string& target) {
  std::unique_ptr<d::File> out;
  if (files_->Create(target, /*exclusive=*/true, &out)) return "";
  bool ok = true;
  char buffer[65536];
  for (;;) {
    int64_t got = in.Read(buffer, sizeof buffer);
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

std::string ManifestWriter::SaveCopy(const std::string& host_path,
                                     bool may_link) {
  std::string name, target;
  if (!NextSaved(&name, &target)) return "";
  if (may_link && host::system::HardLink(host_path, target).ok()) return name;
  std::unique_ptr<d::File> in;
  if (files_->OpenRead(host_path, &in)) return "";
  return CopyInto(*in, name, target);
}

std::string ManifestWriter::SaveCopyOf(d::File& in) {
  std::string name, target;
  if (!NextSaved(&name, &target)) return "";
  return CopyInto(in, name, target);
}

void ManifestWriter::Finish(int exit_code) {
  if (!manifest_ || finished_) return;
  finished_ = true;
  (void)Flush();  // a completion lost leaves its file unverified, no more
  Append("\n],\"complete\":true,\"exit_code\":" + std::to_string(exit_code) +
         "}\n");
  manifest_->Sync();
}

}  // namespace install::record
