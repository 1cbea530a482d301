// SPDX-License-Identifier: GPL-3.0-or-later
// ctlextract: lists, tests or extracts the files of a product, or reports
// what else its installation changes, by running the installer's own
// interpreter unattended on drives that write only under the output
// directory.
#include <stdio.h>

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "host/clock/clock.h"
#include "host/system/system.h"
#include "install/record/value.h"
#include "install/walk/trial.h"
#include "tools/command_line.h"
#include "tools/product.h"
#include "version.h"

namespace {

namespace w = install::walk;

using tools::kUsageError;

// Runs an unattended installation through RunTrial and prints its result as a file list, a report
// of other changes, or a test summary; extraction is what happens when none of these is asked for.
// The options fill a TrialOptions, the product is mapped and read, and the trial then works on the
// context held by that product. Problems go to standard error before any result goes to standard
// output, so the result is printed even when the run failed. The status is 2 for usage, mapping or
// a trial that cannot run, and 1 for other failures.
std::string Describe(const w::TrialProblem& p) {
  std::string where;
  // Disk "A" with label "ONE" gives "A (ONE): " before the text. A label without a disk is not
  // shown.
  if (!p.disk.empty())
    where = p.disk + (p.label.empty() ? "" : " (" + p.label + ")") + ": ";
  return where + p.text;
}

// "12 files, 3.4 MiB" on standard error, rewritten in place, at most ten
// times a second.
class Progress {
 public:
  explicit Progress(bool on) : on_(on) {}
  // Clearing here too means that a return from main on any path leaves no half-finished progress
  // line on the terminal.
  ~Progress() { Clear(); }
  /// Takes the line away, so that a message can take its place.
  void Clear() {
    // When nothing is on show the escape sequence is not sent, so output that goes to a file or
    // pipe stays free of it.
    if (!shown_) return;
    // The carriage return goes back to the start of the line and ESC [ K erases from there to its
    // end.
    fputs("\r\033[K", stderr);
    fflush(stderr);
    shown_ = false;
  }
  void Show(int64_t files, int64_t bytes) {
    if (!on_) return;
    int64_t ms = host::clock::MonotonicMilliseconds();
    // Calls less than 100 ms after the last one drawn are dropped, so the line may lag behind the
    // true count. Clear leaves last_ alone, so the limit holds across a cleared line as well.
    if (ms - last_ < 100) return;
    last_ = ms;
    shown_ = true;
    // The old line is erased first because a shorter text would leave its tail behind. The unit is
    // 1048576 bytes: 1572864 bytes show as 1.5 MiB.
    fprintf(stderr, "\r\033[K%lld files, %.1f MiB",
            static_cast<long long>(files),
            static_cast<double>(bytes) / (1 << 20));
    fflush(stderr);
  }

 private:
  bool on_;
  bool shown_ = false;
  int64_t last_ = 0;
};

void PrintList(const std::vector<w::TrialFile>& files, bool json) {
  if (json) {
    printf("[");
    for (size_t i = 0; i < files.size(); ++i) {
      const w::TrialFile& f = files[i];
      printf(
          "%s\n  {\"package\": %s, \"label\": %s, \"source\": %s, "
          "\"target\": %s, \"size\": %lld, \"kind\": \"%s\"}",
          i ? "," : "", tools::JsonString(f.package).c_str(),
          tools::JsonString(f.label).c_str(),
          tools::JsonString(f.source).c_str(),
          tools::JsonString(f.target).c_str(), static_cast<long long>(f.size),
          w::KindName(f.kind));
    }
    // An empty list prints "[]"; otherwise each object has its own line and the bracket closes on
    // the next.
    printf("%s]\n", files.empty() ? "" : "\n");
    return;
  }
  std::vector<std::vector<std::string>> rows;
  // Column widths are known only after the last row, so the rows are collected first and printed
  // in a second pass. An empty package or label becomes "-" to keep six visible cells in each row.
  size_t widths[6] = {};
  for (const w::TrialFile& f : files) {
    rows.push_back({f.package.empty() ? "-" : tools::Utf8(f.package),
                    f.label.empty() ? "-" : tools::Utf8(f.label),
                    tools::Utf8(f.source), tools::Utf8(f.target),
                    std::to_string(f.size), w::KindName(f.kind)});
    for (size_t i = 0; i < 6; ++i)
      widths[i] = std::max(widths[i], rows.back()[i].size());
  }
  for (const auto& row : rows) {
    std::string line;
    for (size_t i = 0; i < 6; ++i) {
      std::string cell = row[i];
      // Column 4, the size, is aligned to the right: with a width of 6, "512" gets three spaces in
      // front. The cell is then as wide as its column, so the padding below adds just the two
      // separating spaces. The last column gets no padding, which avoids trailing blanks.
      if (i == 4) cell.insert(0, widths[i] - cell.size(), ' ');
      line += cell;
      if (i < 5) line += std::string(widths[i] - cell.size() + 2, ' ');
    }
    printf("%s\n", line.c_str());
  }
}

// What the installation changes beyond files: system-file lines, program
// list, programs started.
void PrintReport(const w::TrialResult& result, bool json) {
  if (json) {
    // The changes as the record of an installation writes them.
    namespace r = install::record;
    // The three kinds of change are gathered in one list before printing, so a single index can
    // place the commas between them. Their order is edits, program list, programs started.
    std::vector<r::Json> items;
    for (const w::SystemEdits& file : result.edits) {
      r::Json change = r::Json::object();
      change["op"] = "replace";
      change["dos"] = file.file;
      change["edits"] = r::EditsToJson(file.edits);
      items.push_back(std::move(change));
    }
    for (const w::ProgramItem& p : result.programs) {
      r::Json change = r::Json::object();
      // An item without a title stands for the group itself, and so has no title or executable to
      // write. The text form below makes the same distinction.
      change["op"] = p.title.empty() ? "group" : "program";
      change["group"] = p.group;
      if (!p.title.empty()) {
        change["title"] = p.title;
        change["executable"] = p.executable;
      }
      items.push_back(std::move(change));
    }
    for (const auto& [dos, host] : result.started) {
      r::Json change = r::Json::object();
      change["op"] = "start";
      change["program"] = dos;
      change["host"] = host;
      items.push_back(std::move(change));
    }
    printf("[");
    for (size_t i = 0; i < items.size(); ++i)
      printf("%s\n  %s", i ? "," : "", r::DumpRecord(items[i]).c_str());
    printf("%s]\n", items.empty() ? "" : "\n");
    return;
  }
  // The text form prints result.lines, one added or removed line each, where the JSON form uses
  // result.edits; a change to the shape of one does not reach the other.
  for (const w::SystemLine& l : result.lines)
    printf("%s %s: %s\n", l.added ? "+" : "-", tools::Utf8(l.file).c_str(),
           tools::Utf8(l.text).c_str());
  for (const w::ProgramItem& p : result.programs)
    if (p.title.empty())
      printf("group: %s\n", tools::Utf8(p.group).c_str());
    else
      printf("program: %s: %s (%s)\n", tools::Utf8(p.group).c_str(),
             tools::Utf8(p.title).c_str(), tools::Utf8(p.executable).c_str());
  // An empty host means that there is nothing to run for the DOS program. The text says so in
  // words, while the JSON form writes the empty string.
  for (const auto& [dos, host] : result.started)
    printf("start: %s%s\n", tools::Utf8(dos).c_str(),
           host.empty() ? " (no program to start)" : "");
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "List, test or extract the files of a product, or report what else its "
      "installation changes, by running the installer unattended (every "
      "package, menu item and default) on drives that write only under DIR.",
      "ctlextract"};
  app.set_version_flag("--version", "ctlextract " CTL_VERSION,
                       "Print the version and exit");
  tools::ProductOptions options;
  bool list = false, test = false, extract = false, json = false, force = false;
  bool report = false;
  std::string directory = ".";
  w::TrialOptions trial;
  app.add_option("--drive", options.drives,
                 "Map a drive: L:=SOURCE[,SOURCE...] (repeatable)")
      ->type_name("L:=SOURCE")
      ->allow_extra_args(false);
  app.add_option("--start", options.start,
                 "DOS path the installer is started under; its drive is the "
                 "start drive (default A:\\INSTALL.EXE)")
      ->type_name("DOSPATH");
  auto* l = app.add_flag("-l,--list", list,
                         "List the files: package, disk label, source, "
                         "target, size and kind");
  auto* t = app.add_flag("-t,--test", test,
                         "Read and expand every file without writing anything");
  auto* x = app.add_flag("-x,--extract", extract,
                         "Write every file under DIR at its target path "
                         "(the default)");
  auto* r = app.add_flag("--report", report,
                         "Print what the installation changes beyond files: "
                         "system-file lines, program-list groups and "
                         "entries, programs it would start");
  // In CLI11 an exclusion works in both directions, so each pair of the four modes is named once:
  // three here, then two, then one, six in all.
  l->excludes(t)->excludes(x)->excludes(r);
  t->excludes(x)->excludes(r);
  x->excludes(r);
  app.add_option("-d,--directory", directory,
                 "Directory to extract into (default: the current directory)")
      ->type_name("DIR");
  app.add_option("-p,--package", trial.packages,
                 "Install this package, as ctlinstall --package does "
                 "(repeatable; letter case ignored; * for all)")
      ->type_name("PACKAGE")
      ->allow_extra_args(false);
  app.add_flag("--json", json, "With -l or --report: print a JSON array");
  app.add_flag("--force", force,
               "Extract into a DIR/C that holds files already");
  if (int status = tools::ParseCommandLine(app, argc, argv, "ctlextract");
      status >= 0)
    return status;
  if (json && !list && !report) {
    fprintf(stderr, "ctlextract: --json needs -l or --report\n");
    return kUsageError;
  }
  // An empty directory would turn the target below into "/C", at the root of the host, instead of
  // a directory under the current one.
  if (directory.empty()) directory = ".";

  tools::Product product;
  std::string err;
  if (!tools::MapProduct(options, &product, &err)) {
    fprintf(stderr, "ctlextract: %s\n", err.c_str());
    return kUsageError;
  }
  install::Context& context = *product.context;
  std::string path = context.state.start_drive + "\\install.ctl";
  if (!tools::ReadProduct(&product, path, false, nullptr)) {
    fprintf(stderr, "ctlextract: %s: cannot be read\n", path.c_str());
    return 1;
  }
  trial.start_media = product.start_media;
  // Writing follows from the absence of the other three modes, so a run with -x and a run with no
  // mode flag behave alike. Only then is drive_c set; the other modes leave it as TrialOptions has
  // it.
  bool writes = !list && !test && !report;
  if (writes) {
    trial.drive_c = directory + "/C";
    // A missing or empty DIR/C passes. The test comes before the trial starts, so a refusal leaves
    // the directory as it was.
    if (!force && host::system::IsDirectory(trial.drive_c) &&
        !host::system::IsEmptyDirectory(trial.drive_c)) {
      fprintf(stderr,
              "ctlextract: %s holds files already (--force extracts into "
              "it)\n",
              trial.drive_c.c_str());
      return 1;
    }
  }
  // Listing and reporting show no progress, and neither does a run whose standard error is
  // redirected.
  Progress progress(!list && !report &&
                    host::system::StandardErrorIsTerminal());
  // The callback holds a reference to progress, so it must not be called once that object is gone;
  // RunTrial is called while it still lives.
  trial.progress = [&progress](int64_t files, int64_t bytes) {
    progress.Show(files, bytes);
  };
  w::TrialResult result;
  if (!w::RunTrial(context, product.drives, trial, &result, &err)) {
    fprintf(stderr, "ctlextract: %s\n", tools::Utf8(err).c_str());
    return kUsageError;
  }
  // The counter has to go before the problems are printed, or the first message would start behind
  // it on the same line.
  progress.Clear();
  // Either a non-zero exit code of the installer or one problem marked as an error fails the run.
  // Warnings are printed but leave the status at 0.
  bool failed = result.exit_code != 0;
  for (const w::TrialProblem& p : result.problems) {
    failed = failed || p.error;
    fprintf(stderr, "ctlextract: %s%s\n",
            p.error ? "" : "warning: ", tools::Utf8(Describe(p)).c_str());
  }
  if (list) PrintList(result.files, json);
  if (report) PrintReport(result, json);
  if (test) {
    int64_t bytes = 0;
    for (const w::TrialFile& f : result.files) bytes += f.size;
    printf("%zu files, %lld bytes: %s\n", result.files.size(),
           static_cast<long long>(bytes),
           failed ? "not every file could be read and expanded"
                  : "every file read and expanded");
  }
  return failed ? 1 : 0;
}
