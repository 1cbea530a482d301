// SPDX-License-Identifier: GPL-3.0-or-later
// ctlunpack: expands compressed distribution files under their stored names.
#include <stdio.h>
#include <string.h>

#include <CLI/CLI.hpp>
#include <memory>
#include <set>

#include "host/drives/file_system.h"
#include "host/drives/same_file.h"
#include "host/text/ascii.h"
#include "install/files/expander.h"
#include "install/files/file_record.h"
#include "tools/command_line.h"
#include "version.h"

namespace {

namespace f = install::files;

// Empty when path starts with the signature, else why it is not compressed.
// *stored receives the name stored in the header.
std::string NotCompressed(host::drives::FileSystem& files,
                          const std::string& path, std::string* stored) {
  std::unique_ptr<host::drives::File> file;
  if (host::Error rc = files.OpenRead(path, &file)) return rc.text();
  uint8_t header[f::kHeaderSize];
  size_t got = 0;
  // One Read may deliver fewer bytes than asked for, so reading goes on until the header is full
  // or the file ends. A negative count is an error and 0 is the end.
  while (got < sizeof header) {
    int64_t n = file->Read(header + got, sizeof header - got);
    if (n < 0) return file->error().text();
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  // A file shorter than the header is refused whatever its first bytes are, so the name field
  // below is read from complete data.
  if (got < sizeof header || !f::HasCompressedSignature(header, got))
    return "not a compressed file";
  const char* name =
      reinterpret_cast<const char*>(header + f::kHeaderNameOffset);
  // The name may fill its field with no terminating zero, so the length is bounded by the field.
  // stored is left untouched on the failing paths above.
  stored->assign(name, strnlen(name, f::kHeaderNameSize));
  return "";
}

}  // namespace

// Handles the inputs one by one: check the header, work out the output path from the stored name,
// refuse clashes, then expand. A failed input is reported and counted, and the loop goes on with
// the next; one failure is enough for status 1.
int main(int argc, char** argv) {
  CLI::App app{
      "Expand compressed distribution files under their stored "
      "names, with their dates."};
  std::string directory;
  std::vector<std::string> inputs;
  bool force = false;
  app.set_version_flag("--version", "ctlunpack " CTL_VERSION,
                       "Print the version and exit");
  app.add_option("-d,--directory", directory,
                 "Directory to expand into (default: the current directory)")
      ->type_name("DIR");
  app.add_flag("-f,--force", force,
               "Replace files that exist (without it they are left alone)");
  app.add_option("FILE", inputs, "Compressed files")
      ->type_name("FILE")
      ->required();
  if (int status = tools::ParseCommandLine(app, argc, argv, "ctlunpack");
      status >= 0)
    return status;

  host::drives::HostFileSystem files;
  while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
  if (!directory.empty()) {
    if (host::Error e = host::drives::MakeDirectories(files, directory)) {
      fprintf(stderr, "ctlunpack: %s: %s\n", directory.c_str(),
              e == host::Error::kNotADirectory ? "not a directory"
                                               : e.text().c_str());
      return 1;
    }
    // The directory is used as a plain prefix from here on, so it must end in one slash: "out//"
    // was cut to "out" and becomes "out/", while "/" stays as it is. An empty directory stays
    // empty.
    if (directory.back() != '/') directory += '/';
  }
  int failures = 0;
  // Outputs of this run that a damaged input left incomplete: a later input
  // of the same stored name may replace them without -f.
  std::set<std::string> incomplete;
  for (const std::string& input : inputs) {
    std::string stored;
    std::string why = NotCompressed(files, input, &stored);
    if (!why.empty()) {
      fprintf(stderr, "ctlunpack: %s: %s\n", input.c_str(), why.c_str());
      ++failures;
      continue;
    }
    // The output is the stored name in upper case; creating it when it is
    // the input would empty the input before it is read.
    stored = host::text::AsciiUpper(stored);
    std::string output = (directory.empty() ? "./" : directory) + stored;
    // This test comes before the one for existing files and does not look at force, so -f cannot
    // make an input overwrite itself.
    if (host::drives::SameHostFile(input, output)) {
      fprintf(stderr,
              "ctlunpack: %s: expands to itself; choose another directory\n",
              input.c_str());
      ++failures;
      continue;
    }
    host::drives::FileStatus existing;
    // Without -f an existing file blocks the input unless this run left it incomplete. The set is
    // searched for the same string that is inserted below, so both must use output.
    if (!force && !incomplete.count(output) &&
        files.Stat(output, &existing).ok()) {
      fprintf(stderr,
              "ctlunpack: %s: %s exists; it is left as it is (-f replaces "
              "it)\n",
              input.c_str(), output.c_str());
      ++failures;
      continue;
    }
    f::ExpandResult result;
    f::ExpandOptions options;
    // The expander builds the output path itself; upper-casing the stored name there keeps it in
    // step with the path checked above.
    options.upper_case = f::UpperCase::kStoredName;
    options.result = &result;
    int status = f::ExpandCompressedFile(files, input, directory, options);
    if (status != f::kFileOk) {
      std::string detail = f::FileStatusText(status);
      if (result.system_error)
        detail += " (" + result.system_error.text() + ")";
      // A path in the result after a failure is taken as a file begun but not finished: it is
      // named in the message and marked as replaceable.
      if (!result.output_path.empty()) {
        detail += "; " + result.output_path + " is incomplete";
        incomplete.insert(output);
      }
      fprintf(stderr, "ctlunpack: %s: %s\n", input.c_str(), detail.c_str());
      ++failures;
      continue;
    }
    // A complete file is protected again. If three inputs store NOTES.TXT and the first is
    // damaged, the second replaces the partial file and the third is refused because the file
    // exists.
    incomplete.erase(output);
    printf("%s -> %s\n", input.c_str(), result.output_path.c_str());
  }
  return failures == 0 ? 0 : 1;
}
