// SPDX-License-Identifier: GPL-3.0-or-later
// Manifest reading, line by line: the head line ends in the opening of the
// changes array, each change is one line (the first one bare, every later
// one after a ','), and the closing line "],..." ends the object.
#include "install/record/manifest_reader.h"

#include <algorithm>
#include <cstring>

#include "install/record/manifest.h"

namespace install::record {
namespace {

namespace d = host::drives;

constexpr size_t kReadChunk = 64u << 10;
// What a refill for ReadAt takes in after the offset asked for: the line
// there and, mostly, the completion that follows it closely.
constexpr size_t kReadAhead = 16u << 10;
// A change with the line edits of a system file of the largest size whose
// edits are recorded holds a few megabytes; no line of ours comes near this.
constexpr size_t kMaxLineBytes = 32u << 20;
constexpr char kChangesOpen[] = "\"changes\":[";

// No change nests this deep. Deeper values are refused as they are read:
// copying or writing one out recurses once per level.
constexpr int kMaxDepth = 64;
struct TooDeep {};

bool Parse(const std::string& text, Json* value, std::string* why) {
  try {
    *value = Json::parse(text, [](int depth, Json::parse_event_t, Json&) {
      if (depth > kMaxDepth) throw TooDeep();
      return true;
    });
    return true;
  } catch (const Json::exception& e) {
    *why = e.what();
  } catch (const TooDeep&) {
    *why = "nested deeper than " + std::to_string(kMaxDepth);
  }
  return false;
}

// Renames a member of an object, when it is there.
void Rename(Json* object, const char* from, const char* to) {
  auto it = object->find(from);
  if (it == object->end()) return;
  Json moved = std::move(*it);
  object->erase(it);
  (*object)[to] = std::move(moved);
}

}  // namespace

ManifestReader::ManifestReader(d::FileSystem* files)
    : files_(files), buffer_(kReadChunk) {}

ManifestReader::~ManifestReader() = default;

bool ManifestReader::Fail(const std::string& what) {
  if (error_.empty()) error_ = path_ + ": " + what;
  ended_ = true;
  return false;
}

void ManifestReader::Seek(int64_t offset) {
  buffered_ = used_ = 0;
  buffer_offset_ = offset;
}

int64_t ManifestReader::ReadChunk(int64_t at) {
  int64_t got = file_->ReadAt(at, buffer_.data(), buffer_.size());
  if (got < 0 && file_->Seek(at))
    got = file_->Read(buffer_.data(), buffer_.size());
  return got;
}

bool ManifestReader::ReadLine(std::string* line, bool* ended) {
  line->clear();
  line_offset_ = buffer_offset_ + static_cast<int64_t>(used_);
  bool any = false;
  for (;;) {
    if (used_ == buffered_) {
      buffer_offset_ += static_cast<int64_t>(buffered_);
      buffered_ = used_ = 0;
      int64_t got = ReadChunk(buffer_offset_);
      if (got < 0) return Fail("read error");
      if (got == 0) {
        *ended = false;
        return any;
      }
      buffered_ = static_cast<size_t>(got);
    }
    any = true;
    const char* start = buffer_.data() + used_;
    const size_t left = buffered_ - used_;
    const void* newline = memchr(start, '\n', left);
    const size_t take =
        newline ? static_cast<size_t>(static_cast<const char*>(newline) - start)
                : left;
    if (line->size() + take > kMaxLineBytes)
      return Fail("not a manifest, or damaged (a line longer than " +
                  std::to_string(kMaxLineBytes >> 20) + " MiB at byte " +
                  std::to_string(line_offset_) + ")");
    line->append(start, take);
    used_ += take;
    if (newline) {
      ++used_;
      *ended = true;
      return true;
    }
  }
}

bool ManifestReader::Open(const std::string& path) {
  path_ = path;
  error_.clear();
  if (host::Error e = files_->OpenRead(path, &file_)) return Fail(e.text());
  Seek(0);
  std::string line;
  bool ended = false;
  if (!ReadLine(&line, &ended)) {
    if (!error_.empty()) return false;
    // The run was ended between making its manifest and writing the head:
    // nothing was changed yet, since every change is recorded before it is
    // made.
    head_ = Json::object({{"format", kManifestFormat},
                          {"version", kManifestVersion},
                          {"digest", DigestName(DigestKind::kXxh3_128)}});
    version_ = kManifestVersion;
    first_change_ = 0;
    ended_ = true;
    return true;
  }
  // The head is an object whose last member opens the changes array.
  std::string why;
  const size_t open = sizeof kChangesOpen - 1;
  const bool ours = line.size() >= open + 1 && line[0] == '{' &&
                    line.compare(line.size() - open, open, kChangesOpen) == 0;
  if (ours) {
    std::string text = line.substr(0, line.size() - open);
    if (text.back() == ',') text.pop_back();
    if (!Parse(text + "}", &head_, &why))
      return Fail("not a manifest, or damaged (" + why + ")");
  } else if (!Parse(line, &head_, &why)) {
    return Fail("not a manifest, or damaged (" + why + ")");
  }
  if (Text(head_, "format") != kManifestFormat)
    return Fail("not a manifest of ctlinstall");
  version_ = Integer(head_, "version");
  if (version_ != kManifestVersion && version_ != 1)
    return Fail("manifest version " + std::to_string(version_) +
                " is not one this program reads");
  if (!ours)
    return Fail(
        "not a manifest, or damaged (not laid out one change to a line)");
  if (version_ == 1) {
    // Written before strings carried bytes that are no UTF-8: read as they
    // are.
    head_["digest"] = DigestName(DigestKind::kSha256);
    if (Member(head_, "control_file").is_object())
      Rename(&head_["control_file"], "sha256", "digest");
  } else {
    DecodeBytes(&head_);
  }
  const std::string& digest = Text(head_, "digest");
  if (digest == DigestName(DigestKind::kXxh3_128))
    digest_ = DigestKind::kXxh3_128;
  else if (digest == DigestName(DigestKind::kSha256))
    digest_ = DigestKind::kSha256;
  else
    return Fail("records files by a digest this program does not know (" +
                digest + ")");
  first_change_ = buffer_offset_ + static_cast<int64_t>(used_);
  // A head without a line after it: the run was ended before its first
  // change.
  ended_ = !ended;
  return true;
}

bool ManifestReader::ParseChange(const std::string& text, Json* change,
                                 std::string* why) {
  if (!Parse(text, change, why)) return false;
  if (!change->is_object()) {
    *why = "a change that is no object";
    return false;
  }
  if (version_ == 1) {
    Rename(change, "sha256", "digest");
    Rename(change, "old_sha256", "old_digest");
  } else {
    DecodeBytes(change);
  }
  return true;
}

bool ManifestReader::Next(Json* change) {
  if (ended_) return false;
  bool ended = false;
  if (!ReadLine(&line_, &ended)) {
    ended_ = true;  // cut after a whole change, or a read error
    return false;
  }
  const std::string where = " at byte " + std::to_string(line_offset_);
  std::string why;
  if (!line_.empty() && line_[0] == ']') {
    // The closing part. Cut inside it (the last line), the run was ended
    // while closing its record: every change is there.
    ended_ = true;
    Json closing;
    const bool whole =
        line_ == "]}" ||
        (line_.size() > 2 && line_[1] == ',' &&
         Parse("{" + line_.substr(2), &closing, &why) && closing.is_object());
    if (!whole) {
      if (ended)
        return Fail("not a manifest, or damaged (" + why + where + ")");
      return false;
    }
    complete_ = Flag(closing, "complete");
    exit_code_ = Integer(closing, "exit_code", -1);
    std::string rest;
    bool rest_ended = false;
    while (ReadLine(&rest, &rest_ended))
      if (rest.find_first_not_of(" \t\r") != std::string::npos)
        return Fail("not a manifest, or damaged (text after its end)");
    return false;
  }
  // The first change stands alone on its line, every later one after a ','.
  const bool comma = !line_.empty() && line_[0] == ',';
  if (comma == first_ ||
      !ParseChange(line_.substr(comma ? 1 : 0), change, &why)) {
    // The last line cut short: a run killed while it recorded that change,
    // which it had not made yet.
    if (!ended) {
      ended_ = true;
      return false;
    }
    if (why.empty()) why = first_ ? "a ',' before the first change" : "no ','";
    return Fail("not a manifest, or damaged (" + why + where + ")");
  }
  first_ = false;
  change_offset_ = line_offset_;
  return true;
}

bool ManifestReader::ReadAt(int64_t offset, Json* change) {
  // Undoing reads the changes last first: the buffer is filled to end a
  // little after the offset, so that the changes before it come from memory.
  const int64_t end = buffer_offset_ + static_cast<int64_t>(buffered_);
  if (offset >= buffer_offset_ && offset < end) {
    used_ = static_cast<size_t>(offset - buffer_offset_);
  } else {
    const int64_t from = std::max<int64_t>(
        0, offset - static_cast<int64_t>(buffer_.size() - kReadAhead));
    Seek(from);
    int64_t got = offset >= 0 ? ReadChunk(from) : -1;
    if (got < offset - from)
      return Fail("not a manifest, or damaged (no change at byte " +
                  std::to_string(offset) + ")");
    buffered_ = static_cast<size_t>(got);
    used_ = static_cast<size_t>(offset - from);
  }
  std::string line;
  bool ended = false;
  std::string why = "no change there";
  if (!ReadLine(&line, &ended) || line.empty() ||
      !ParseChange(line.substr(line[0] == ',' ? 1 : 0), change, &why))
    return Fail("not a manifest, or damaged (" + why + " at byte " +
                std::to_string(offset) + ")");
  // Next goes on after this line.
  first_ = false;
  return true;
}

bool ManifestReader::Rewind() {
  if (!error_.empty()) return false;
  complete_ = false;
  exit_code_ = -1;
  first_ = true;
  ended_ = first_change_ == 0;
  if (ended_) return true;
  Seek(first_change_);
  // A head with nothing after it.
  ended_ = first_change_ >= file_->Size();
  return true;
}

bool ReadManifest(d::FileSystem* files, const std::string& path, Json* manifest,
                  bool* complete, std::string* err) {
  ManifestReader reader(files);
  if (!reader.Open(path)) {
    *err = reader.error();
    return false;
  }
  *manifest = reader.head();
  Json& changes = (*manifest)["changes"] = Json::array();
  Json change;
  while (reader.Next(&change)) changes.push_back(std::move(change));
  if (!reader.error().empty()) {
    *err = reader.error();
    return false;
  }
  *complete = reader.complete();
  if (reader.complete()) (*manifest)["complete"] = true;
  if (reader.exit_code() >= 0) (*manifest)["exit_code"] = reader.exit_code();
  return true;
}

}  // namespace install::record
