// SPDX-License-Identifier: GPL-3.0-or-later
// AUTOEXEC: the new search path, the prompt, and the PATH and SET TEMP lines
// added before the end of C:\AUTOEXEC.BAT's text.
#include "install/sysconfig/autoexec.h"

#include <memory>

#include "install/files/copy_engine.h"
#include "install/sysconfig/drive_switch.h"
#include "install/sysconfig/temp_file.h"
#include "install/ui/console_ops.h"
#include "install/ui/prompts.h"
#include "install/ui/screens.h"

namespace install::sysconfig {
namespace {

// Adds two directories to the search path and writes the result into AUTOEXEC.BAT. RunAutoexec
// takes the current PATH, has UpdatePath build the new line, asks the user, and then lets
// WriteAutoexec copy the file into a temporary one with the lines inserted. The original is
// replaced only by the final Commit, so earlier exits leave it as it was.
constexpr char kTempTemplate[] = "KTXXXXXX";
constexpr char kEndOfText = 26;

// Compares whole elements between semicolons, never parts of them, so "C:\APP" is not found in
// "C:\APP\BIN". An empty path, or one ending in ";", has an empty element that is compared too.
bool HasElement(const std::string& search_path, const std::string& directory) {
  size_t start = 0;
  for (;;) {
    size_t end = search_path.find(';', start);
    if (end == std::string::npos) end = search_path.size();
    if (script::NamesEqual(search_path.substr(start, end - start), directory))
      return true;
    if (end == search_path.size()) return false;
    start = end + 1;
  }
}

}  // namespace

bool UpdatePath(std::string* search_path, const std::string& first,
                const std::string& second, std::string* additions) {
  if (first.size() > kDirectoryLimit || second.size() > kDirectoryLimit)
    return false;
  bool second_present = HasElement(*search_path, second);
  // Equal directories count the first as present, so the pair is added once, as the second.
  bool first_present =
      HasElement(*search_path, first) || script::NamesEqual(first, second);
  if (first_present && second_present) return false;
  // Works on copies, so that the length check below can still refuse without having touched the
  // caller's strings.
  std::string path = *search_path;
  std::string added = "PATH ";
  // The second directory goes in front before the first does, which leaves the first leading:
  // "C:\OS2" becomes "C:\APP;C:\APP\BIN;C:\OS2".
  if (!second_present) {
    path = second + ";" + path;
    added += second + ";";
  }
  if (!first_present) {
    path = first + ";" + path;
    added += first + ";";
  }
  std::string line = "PATH " + path;
  // The limit covers the word PATH and its blank: 5 + 5 + 5 + 240 = 255 still fits for "C:\A;",
  // "C:\B;" and 240 old characters.
  if (line.size() > kPathLineLimit) return false;
  *search_path = line;
  *additions = added;
  return true;
}

AutoexecWrite WriteAutoexec(host::drives::FileSystem& fs,
                            const std::string& autoexec_path,
                            const std::string& temp_prefix,
                            const std::string& path_line,
                            const std::string& temp_line) {
  std::string lines = "\r\n" + path_line + "\r\n";
  if (!temp_line.empty()) lines += "\r\n" + temp_line + "\r\n";

  std::unique_ptr<host::drives::File> in;
  host::Error rc = fs.OpenRead(autoexec_path, &in);
  // With kNotFound the code goes on without `in`, skips the copy loop and writes just the new
  // lines.
  if (rc && rc != host::Error::kNotFound) return AutoexecWrite::kUnavailable;
  TempRewrite rewrite(fs);
  if (rewrite.Create(temp_prefix, kTempTemplate))
    return AutoexecWrite::kUnavailable;
  host::textfile::TextWriter& out = rewrite.out();

  bool ended = false;
  if (in) {
    char buffer[8192];
    for (;;) {
      int64_t got = in->Read(buffer, sizeof buffer);
      if (got < 0) return AutoexecWrite::kUnavailable;
      if (got == 0) break;
      const char* run = buffer;
      for (int64_t i = 0; i < got; ++i) {
        if (buffer[i] != kEndOfText) continue;
        out.WriteRaw(run, static_cast<size_t>(buffer + i - run));
        out.WriteRaw(lines.data(), lines.size());
        // `run` stays on the byte 26 instead of passing it, so that byte is written after the new
        // lines, at the start of the next run.
        run = buffer + i;
        ended = true;
      }
      // `run` points into the buffer, which the next Read overwrites, so the rest must be written
      // now.
      out.WriteRaw(run, static_cast<size_t>(buffer + got - run));
    }
    // The original is closed before Commit replaces it.
    in.reset();
  }
  if (!ended) out.WriteRaw(lines.data(), lines.size());
  if (!rewrite.Finish()) return AutoexecWrite::kFailed;
  switch (rewrite.Commit(autoexec_path)) {
    case ReplaceResult::kDone:
      return AutoexecWrite::kDone;
    case ReplaceResult::kRefused:
      return AutoexecWrite::kUnavailable;
    case ReplaceResult::kFailed:
      break;
  }
  return AutoexecWrite::kFailed;
}

void RunAutoexec(Context& context, const script::AutoexecArgs* argument) {
  if (!argument || !argument->first || !argument->second) return;
  if (!argument->first->assigned || !argument->second->assigned) return;
  const std::string first = argument->first->value;
  std::string search_path;
  GetEnvironment(context, "PATH", &search_path);
  std::string additions;
  if (!UpdatePath(&search_path, first, argument->second->value, &additions))
    return;
  // Must come before the prompt is drawn, since that screen can show $(UPDATEPATH).
  if (script::Definition* shown =
          script::FindDefinition(context.state.script, "UPDATEPATH"))
    script::SetDefinition(shown, additions);

  ui::ClearScreen(context);
  ui::DrawScreen(context, argument->prompt);
  if (ui::WaitUpdateOrNoUpdate(context) == 0) return;

  std::string temp_value;
  std::string temp_line;
  // An existing TEMP is respected; otherwise the first directory becomes TEMP.
  if (!GetEnvironment(context, "TEMP", &temp_value))
    temp_line = "SET TEMP=" + first;
  AutoexecWrite result;
  {
    // The temporary file goes to the current directory of C:.
    DriveSwitch on_c(context.drives);
    result = WriteAutoexec(*context.drives, "C:\\AUTOEXEC.BAT", "", search_path,
                           temp_line);
  }
  // Once the user agreed, a file that cannot be replaced (read-only, or on a
  // medium that takes no writes) is a failed write, not an update.
  if (result != AutoexecWrite::kDone) files::StopOnDiskError(context);

  if (argument->done) {
    ui::ClearScreen(context);
    ui::DrawScreen(context, argument->done);
    ui::WaitContinueOrQuit(context);
  }
}

}  // namespace install::sysconfig
