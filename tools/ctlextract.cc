// ctlextract: lists, tests or extracts the files of a product as an
// installation with every package, menu item and default would install
// them, without running the installation.
#include <stdio.h>
#include <time.h>

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "host/system/system.h"
#include "install/script/arguments.h"
#include "install/walk/extract.h"
#include "install/walk/walker.h"
#include "tools/command_line.h"
#include "tools/product.h"
#include "version.h"

namespace {

namespace w = install::walk;

using tools::kUsageError;

std::string Describe(const w::WalkProblem& p) {
  std::string where;
  if (p.record && p.kind != w::Problem::kMissingPiece &&
      p.kind != w::Problem::kNoDestination) {
    auto* disk = static_cast<const install::script::SourceDisk*>(p.record);
    where = disk->name + (disk->label.empty() ? "" : " (" + disk->label + ")") +
            ": ";
  }
  switch (p.kind) {
    case w::Problem::kMissingDisk:
      return where + "missing disk: " + p.detail;
    case w::Problem::kMissingPiece:
      return "missing ASSEMBLE piece " + p.detail;
    case w::Problem::kNoDestination:
      return p.detail + " in a package without destination does nothing";
    case w::Problem::kDamagedFile:
      return where + "damaged: " + p.detail;
    default:
      return where + p.detail;
  }
}

// "12 files, 3.4 MiB" on standard error, rewritten in place, at most ten
// times a second.
class Progress {
 public:
  explicit Progress(bool on) : on_(on) {}
  ~Progress() { Clear(); }
  /// Takes the line away, so that a message can take its place.
  void Clear() {
    if (!shown_) return;
    fputs("\r\033[K", stderr);
    fflush(stderr);
    shown_ = false;
  }
  void Show(int64_t files, int64_t bytes) {
    if (!on_) return;
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    int64_t ms = now.tv_sec * 1000 + now.tv_nsec / 1000000;
    if (ms - last_ < 100) return;
    last_ = ms;
    shown_ = true;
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

void PrintList(const std::vector<w::WalkedFile>& files, bool json) {
  if (json) {
    printf("[");
    for (size_t i = 0; i < files.size(); ++i) {
      const w::WalkedFile& f = files[i];
      printf(
          "%s\n  {\"package\": %s, \"label\": %s, \"source\": %s, "
          "\"target\": %s, \"size\": %lld, \"kind\": \"%s\"}",
          i ? "," : "", tools::JsonString(f.package).c_str(),
          tools::JsonString(f.label).c_str(),
          tools::JsonString(f.source).c_str(),
          tools::JsonString(f.target).c_str(), static_cast<long long>(f.size),
          w::KindName(f.kind));
    }
    printf("%s]\n", files.empty() ? "" : "\n");
    return;
  }
  std::vector<std::vector<std::string>> rows;
  size_t widths[6] = {};
  for (const w::WalkedFile& f : files) {
    rows.push_back({f.package.empty() ? "-" : tools::Utf8(f.package),
                    f.label.empty() ? "-" : tools::Utf8(f.label),
                    tools::Utf8(f.source), tools::Utf8(f.target),
                    f.size < 0 ? "?" : std::to_string(f.size),
                    w::KindName(f.kind)});
    for (size_t i = 0; i < 6; ++i)
      widths[i] = std::max(widths[i], rows.back()[i].size());
  }
  for (const auto& row : rows) {
    std::string line;
    for (size_t i = 0; i < 6; ++i) {
      std::string cell = row[i];
      if (i == 4) cell.insert(0, widths[i] - cell.size(), ' ');
      line += cell;
      if (i < 5) line += std::string(widths[i] - cell.size() + 2, ' ');
    }
    printf("%s\n", line.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "List, test or extract the files of a product as an installation with "
      "every package, every menu item and every default would install them.",
      "ctlextract"};
  app.set_version_flag("--version", "ctlextract " CTL_VERSION,
                       "Print the version and exit");
  tools::ProductOptions options;
  bool list = false, test = false, extract = false, json = false, force = false;
  std::string directory = ".";
  w::WalkOptions walk;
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
  l->excludes(t)->excludes(x);
  t->excludes(x);
  app.add_option("-d,--directory", directory,
                 "Directory to extract into (default: the current directory)")
      ->type_name("DIR");
  app.add_option("-p,--package", walk.packages,
                 "Only this package (repeatable; letter case ignored)")
      ->type_name("PACKAGE")
      ->allow_extra_args(false);
  app.add_flag("--json", json, "With -l: print a JSON array");
  app.add_flag("--force", force, "Replace files that exist under DIR");
  if (int status = tools::ParseCommandLine(app, argc, argv, "ctlextract");
      status >= 0)
    return status;
  if (json && !list) {
    fprintf(stderr, "ctlextract: --json needs -l\n");
    return kUsageError;
  }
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
  for (const std::string& name : walk.packages)
    if (!install::script::FindPackage(context.state.script, name)) {
      fprintf(stderr, "ctlextract: -p %s: no such package\n", name.c_str());
      return kUsageError;
    }
  walk.start_media = product.start_media;

  bool failed = false;
  Progress progress(!list && host::system::StandardErrorIsTerminal());
  auto report = [&failed, &progress](const w::WalkProblem& p) {
    failed = true;
    progress.Clear();
    fprintf(stderr, "ctlextract: %s\n", tools::Utf8(Describe(p)).c_str());
  };
  if (list) {
    struct Lister : w::Visitor {
      std::function<void(const w::WalkProblem&)> report;
      void Report(const w::WalkProblem& p) override { report(p); }
    } lister;
    lister.report = report;
    std::vector<w::WalkedFile> files = w::Walk(context, walk, lister);
    PrintList(files, json);
    return failed ? 1 : 0;
  }

  w::ExtractOptions extract_options;
  if (!test) extract_options.directory = directory;
  extract_options.force = force;
  extract_options.progress = [&progress](int64_t files, int64_t bytes) {
    progress.Show(files, bytes);
  };
  w::Extractor extractor(product.drives, extract_options, report);
  std::vector<w::WalkedFile> files = w::Walk(context, walk, extractor);
  progress.Clear();
  if (test)
    printf("%zu files, %lld bytes: %s\n", files.size(),
           static_cast<long long>(extractor.bytes()),
           failed ? "not every file could be read and expanded"
                  : "every file read and expanded");
  return failed ? 1 : 0;
}
