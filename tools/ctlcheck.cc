// SPDX-License-Identifier: GPL-3.0-or-later
// ctlcheck: checks a control file and, when its disks are mapped, the disks,
// and prints one finding a line in the form compilers use.
#include <stdio.h>

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "install/walk/check.h"
#include "tools/command_line.h"
#include "tools/product.h"
#include "version.h"

namespace {

using tools::kUsageError;

}  // namespace

// Maps the drives, reads the control file and prints what the checks return, as text or as a JSON
// array. One ReadLog runs through the whole program: ReadProduct gets it first, then the
// control-file check and the disk check take it, so the reading has to stay ahead of both. The
// exit status is 2 for a bad command line or mapping, 1 for a control file that cannot be read or
// a finding marked as an error, and 0 otherwise, even when there are warnings.
int main(int argc, char** argv) {
  CLI::App app{
      "Check a control file and, when its disks are mapped, the disks: every "
      "line the installer would read as nothing, every name that matches "
      "nothing, every disk, file and piece an installation would miss.",
      "ctlcheck"};
  app.set_version_flag("--version", "ctlcheck " CTL_VERSION,
                       "Print the version and exit");
  tools::ProductOptions options;
  std::string file;
  bool json = false;
  app.add_option("--drive", options.drives,
                 "Map a drive: L:=SOURCE[,SOURCE...] (repeatable); the disks "
                 "are checked when a drive is mapped or FILE is not given")
      ->type_name("L:=SOURCE")
      ->allow_extra_args(false);
  app.add_option("--start", options.start,
                 "DOS path the installer is started under; its drive is the "
                 "start drive (default A:\\INSTALL.EXE)")
      ->type_name("DOSPATH");
  app.add_flag("--json", json,
               "Print a JSON array of objects with file, line, severity and "
               "message");
  app.add_option("FILE", file,
                 "Control file (default: install.ctl at the root of the start "
                 "drive)")
      ->type_name("FILE");
  if (int status = tools::ParseCommandLine(app, argc, argv, "ctlcheck");
      status >= 0)
    return status;

  tools::Product product;
  std::string err;
  if (!tools::MapProduct(options, &product, &err)) {
    fprintf(stderr, "ctlcheck: %s\n", err.c_str());
    return kUsageError;
  }
  install::Context& context = *product.context;
  bool host_file = !file.empty();
  // FILE is a path on the host, while the fallback is a DOS path on the start drive; host_file
  // tells ReadProduct which of the two it gets. Findings carry the short name, but a failed read
  // is reported with the full path.
  std::string path =
      host_file ? file : context.state.start_drive + "\\install.ctl";
  std::string shown = host_file ? file : "install.ctl";
  install::walk::ReadLog log;
  if (!tools::ReadProduct(&product, path, host_file, &log)) {
    fprintf(stderr, "ctlcheck: %s: cannot be read\n", path.c_str());
    return 1;
  }
  std::vector<install::walk::Finding> findings =
      install::walk::CheckControlFile(context.state.script, log);
  // `ctlcheck my.ctl` alone has no disks to look at and skips this step; adding --drive, or
  // leaving FILE out, brings it in. The disk findings are appended behind the others, so the
  // joined list needs sorting again.
  if (!host_file || !options.drives.empty()) {
    std::vector<install::walk::Finding> disks = install::walk::CheckDisks(
        context, product.drives, log, product.start_media);
    findings.insert(findings.end(), disks.begin(), disks.end());
    install::walk::SortFindings(&findings);
  }

  bool errors = false;
  if (json) printf("[");
  for (size_t i = 0; i < findings.size(); ++i) {
    const install::walk::Finding& f = findings[i];
    errors |= f.error;
    const char* severity = f.error ? "error" : "warning";
    if (json)
      printf(
          "%s\n  {\"file\": %s, \"line\": %d, \"severity\": \"%s\", "
          "\"message\": %s}",
          i ? "," : "", tools::JsonString(shown).c_str(), f.line, severity,
          tools::JsonString(f.message).c_str());
    else
      printf("%s:%d: %s: %s\n", tools::Utf8(shown).c_str(), f.line, severity,
             tools::Utf8(f.message).c_str());
  }
  // No findings give "[]" on one line; otherwise the bracket closes on a line of its own.
  if (json) printf("%s]\n", findings.empty() ? "" : "\n");
  return errors ? 1 : 0;
}
