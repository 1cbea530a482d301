// Getting a product's files out without installing it: each file the walk
// reports is read and expanded, either into nothing (a test of the disks) or
// under an output directory at its target path, the drive letter as the
// first folder.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "host/drives/drive_table.h"
#include "install/walk/walker.h"

namespace install::walk {

struct ExtractOptions {
  /// Host directory under which drive letter L's files go, as DIR/L/...;
  /// empty: nothing is written, every file is only read and expanded.
  std::string directory;
  bool force = false;  ///< Replace files that exist before the run.
  /// Called after each file with the running totals.
  std::function<void(int64_t files, int64_t bytes)> progress;
};

/// A Visitor of the walk that reads every file while its disk is in the
/// drive. Problems, the walk's own included, go to `report` with the record
/// they belong to (for a file: its SourceDisk; none for an assembled file).
class Extractor : public Visitor {
 public:
  using ReportFn = std::function<void(const WalkProblem&)>;
  Extractor(host::drives::Drives& sources, const ExtractOptions& options,
            ReportFn report);
  ~Extractor() override;

  void Directory(const std::string& target) override;
  void File(const WalkedFile& file) override;
  void Assemble(const WalkedFile& file) override;
  void Report(const WalkProblem& problem) override;

  int64_t files() const { return files_; }
  int64_t bytes() const { return bytes_; }
  /// Whether any problem was reported.
  bool failed() const { return failed_; }

 private:
  class Router;
  /// Maps the target's drive letter to DIR/L before the first write to it;
  /// false, with the reason in *why, when it cannot be.
  bool PrepareDrive(const std::string& target, std::string* why);
  /// False (and a report) when the target existed before the run and the
  /// run is not forced.
  bool MayWrite(const WalkedFile& file);
  void Fail(const WalkedFile& file, Problem problem, const std::string& detail);
  void Count(const WalkedFile& file);

  host::drives::Drives& sources_;
  ExtractOptions options_;
  ReportFn report_;
  std::unique_ptr<host::drives::DriveTable> out_;
  std::unique_ptr<host::drives::FileSystem> discard_;
  std::unique_ptr<Router> router_;
  std::set<std::string> written_;  ///< Folded targets this run wrote.
  bool mapped_[27] = {};
  int64_t files_ = 0;
  int64_t bytes_ = 0;
  bool failed_ = false;
};

}  // namespace install::walk
