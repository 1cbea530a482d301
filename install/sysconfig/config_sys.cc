// SPDX-License-Identifier: GPL-3.0-or-later
// CONFIG: FILES and BUFFERS raised to their minimums, missing lines added,
// and the file replaced after the user agrees.
#include "install/sysconfig/config_sys.h"

#include <memory>

#include "host/text/ascii.h"
#include "host/textfile/textfile.h"
#include "install/files/copy_engine.h"
#include "install/sysconfig/drive_switch.h"
#include "install/ui/console_ops.h"
#include "install/ui/prompts.h"
#include "install/ui/screens.h"

namespace install::sysconfig {
namespace {

constexpr char kTempTemplate[] = "KTXXXXXX";
constexpr char kFilesLine[] = "files   = 20\n";
constexpr char kBuffersLine[] = "buffers = 30\n";
constexpr int kFilesMinimum = 20;
constexpr int kBuffersMinimum = 30;
constexpr int kMaxDigits = 3;

bool StartsWithFolded(const std::string& line, const char* prefix) {
  size_t i = 0;
  for (; prefix[i]; ++i) {
    if (i >= line.size()) return false;
    if (host::text::AsciiLower(line[i]) != prefix[i]) return false;
  }
  return true;
}

/// Rewrites a FILES or BUFFERS line in the normal form; false when its number
/// has more digits than the normal form holds.
bool NormalLine(const std::string& line, const char* start, int minimum,
                std::string* out, bool* raised) {
  int value = 0;
  int digits = 0;  // significant digits, leading zeros not counted
  for (char c : line) {
    if (c < '0' || c > '9') continue;
    if (digits == 0 && c == '0') continue;
    if (++digits > kMaxDigits) return false;
    value = value * 10 + (c - '0');
  }
  *raised = value < minimum;
  if (*raised) value = minimum;
  *out = std::string(start) + std::to_string(value) + "\n";
  return true;
}

}  // namespace

std::string FixConfigLine(const std::string& line, ConfigFlags* flags) {
  const char* start = nullptr;
  int minimum = 0;
  if (StartsWithFolded(line, "file")) {
    flags->files_seen = true;
    start = "files   = ";
    minimum = kFilesMinimum;
  } else if (StartsWithFolded(line, "buffer")) {
    flags->buffers_seen = true;
    start = "buffers = ";
    minimum = kBuffersMinimum;
  } else {
    return line;
  }
  std::string fixed;
  bool raised = false;
  if (!NormalLine(line, start, minimum, &fixed, &raised)) return line;
  if (raised) flags->changed = true;
  return fixed;
}

ConfigBuild BuildConfigSys(host::drives::FileSystem& fs,
                           const std::string& config_path,
                           const std::string& temp_prefix,
                           TempRewrite* rewrite) {
  host::drives::FileStatus status;
  if (fs.Stat(config_path, &status) == host::Error::kNotFound) {
    if (rewrite->Create(temp_prefix, kTempTemplate))
      return ConfigBuild::kUnavailable;
    rewrite->out().Write(kFilesLine);
    rewrite->out().Write(kBuffersLine);
    if (!rewrite->Finish()) {
      rewrite->Discard();
      return ConfigBuild::kWriteFailed;
    }
    return ConfigBuild::kMissing;
  }

  std::unique_ptr<host::drives::File> file;
  if (fs.OpenRead(config_path, &file)) return ConfigBuild::kUnavailable;
  host::textfile::TextReader in(std::move(file));
  if (rewrite->Create(temp_prefix, kTempTemplate))
    return ConfigBuild::kUnavailable;
  host::textfile::TextWriter& out = rewrite->out();

  ConfigFlags flags;
  std::string line;
  bool line_closed = true;  // what was written so far ends with a line end
  auto hand_over = [&] {
    std::string fixed = FixConfigLine(line, &flags);
    if (!fixed.empty()) line_closed = fixed.back() == '\n';
    out.Write(fixed);
    line.clear();
  };
  for (int c; (c = in.ReadChar()) >= 0;) {
    line.push_back(static_cast<char>(c));
    if (c == '\n') hand_over();
  }
  if (!line.empty()) hand_over();
  if (in.failed()) {
    rewrite->Discard();
    return ConfigBuild::kUnavailable;
  }
  if (!flags.files_seen || !flags.buffers_seen) {
    flags.changed = true;
    if (!line_closed) out.Write("\n");
    if (!flags.files_seen) out.Write(kFilesLine);
    if (!flags.buffers_seen) out.Write(kBuffersLine);
  }
  if (!flags.changed) {
    rewrite->Discard();
    return ConfigBuild::kUnchanged;
  }
  if (!rewrite->Finish()) {
    rewrite->Discard();
    return ConfigBuild::kWriteFailed;
  }
  return ConfigBuild::kChanged;
}

void RunConfig(Context& context, const script::ConfigArgument* argument) {
  // The temporary file goes to the current directory of C:, which is made
  // the current drive for the time of the rewrite.
  const std::string path = "C:\\CONFIG.SYS";
  DriveSwitch on_c(context.drives);
  TempRewrite rewrite(*context.drives);
  switch (BuildConfigSys(*context.drives, path, "", &rewrite)) {
    case ConfigBuild::kUnchanged:
    case ConfigBuild::kUnavailable:
      return;
    case ConfigBuild::kWriteFailed:
      files::StopOnDiskError(context);
    case ConfigBuild::kMissing:
      break;
    case ConfigBuild::kChanged:
      ui::ClearScreen(context);
      ui::DrawScreen(context, argument ? argument->prompt : nullptr);
      if (ui::WaitUpdateOrNoUpdate(context) == 0) return;
      break;
  }
  // A file that cannot be replaced (a read-only one included) is a failed
  // write: the user was told it would be updated.
  if (rewrite.Commit(path) != ReplaceResult::kDone)
    files::StopOnDiskError(context);
}

}  // namespace install::sysconfig
