// SPDX-License-Identifier: GPL-3.0-or-later
// Temporary names from a template and the atomic replace of a rewritten file.
#include "install/sysconfig/temp_file.h"

#include <cstdint>

#include "host/clock/clock.h"
#include "host/system/system.h"

namespace install::sysconfig {
namespace {

using host::drives::FileStatus;

constexpr int kNameAttempts = 1000;
constexpr char kNameChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

/// A cheap per-process sequence of name seeds, so that two installers (or two
/// rewrites in a row) rarely try the same names.
uint64_t NextSeed() {
  // Set once, on the first call: process id in the upper half, clock seconds mixed in, so that two
  // processes started in the same second differ.
  static uint64_t state =
      (uint64_t{host::system::ProcessId()} << 32) ^
      static_cast<uint64_t>(host::clock::SystemClock().Seconds());
  state = state * 6364136223846793005ULL + 1442695040888963407ULL;
  // The low bits of such a multiply-and-add generator repeat after short periods, so they are
  // dropped.
  return state >> 16;
}

// Only trailing X are replaced, six at most: "VRXXXXXX" keeps its "VR".
std::string FillTemplate(const std::string& name_template, uint64_t seed) {
  std::string name = name_template;
  size_t x = name.size();
  int replaced = 0;
  while (x > 0 && name[x - 1] == 'X' && replaced < 6) {
    --x;
    ++replaced;
  }
  for (size_t i = x; i < name.size(); ++i) {
    // sizeof counts the closing NUL, hence the - 1, leaving 36 characters. Seed 38 gives index 2,
    // "C", and then 38 / 36 = 1, "B".
    name[i] = kNameChars[seed % (sizeof kNameChars - 1)];
    seed /= sizeof kNameChars - 1;
  }
  return name;
}

}  // namespace

std::string JoinDirectory(const std::string& directory,
                          const std::string& name) {
  std::string path = directory;
  if (path.size() > 1 && path.back() != '\\' && path.back() != '/')
    path += '\\';
  return path + name;
}

TempRewrite::~TempRewrite() { Discard(); }

host::Error TempRewrite::Create(const std::string& prefix,
                                const std::string& name_template) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string candidate = prefix + FillTemplate(name_template, NextSeed());
    std::unique_ptr<host::drives::File> file;
    host::Error rc = fs_.Create(candidate, /*exclusive=*/true, &file);
    // Only a name already taken is worth another try; other errors would recur.
    if (rc == host::Error::kExists) continue;
    if (rc) return rc;
    // Set only once the file is ours, so Discard never removes a file that someone else created.
    path_ = candidate;
    writer_ = std::make_unique<host::textfile::TextWriter>(std::move(file));
    finished_ = false;
    return host::Error::kNone;
  }
  return host::Error::kExists;
}

bool TempRewrite::Finish() {
  if (!writer_) return false;
  bool ok = writer_->Sync();
  // Close stands first so that it runs even after a failed Sync.
  ok = writer_->Close() && ok;
  writer_.reset();
  finished_ = ok;
  return ok;
}

ReplaceResult TempRewrite::Commit(const std::string& original) {
  if (path_.empty() || !finished_) {
    Discard();
    return ReplaceResult::kFailed;
  }
  FileStatus status;
  if (fs_.Stat(original, &status).ok()) {
    if (status.directory || (status.attributes & host::drives::kReadOnly)) {
      Discard();
      return ReplaceResult::kRefused;
    }
    uint8_t keep =
        status.attributes & (host::drives::kHidden | host::drives::kSystem |
                             host::drives::kArchive);
    // Done before the rename, so the new text never appears under the original name without its
    // attributes.
    if (keep != 0 && fs_.SetAttributes(path_, keep)) {
      Discard();
      return ReplaceResult::kFailed;
    }
  }
  if (fs_.Replace(path_, original)) {
    Discard();
    return ReplaceResult::kFailed;
  }
  // The file now bears the original's name; clearing the path leaves the destructor nothing to
  // remove.
  path_.clear();
  return ReplaceResult::kDone;
}

void TempRewrite::Discard() {
  // Closes the file before it is removed.
  writer_.reset();
  if (!path_.empty()) fs_.Remove(path_);
  path_.clear();
  finished_ = false;
}

}  // namespace install::sysconfig
