// SPDX-License-Identifier: GPL-3.0-or-later
// Program-list changes found by comparing the list before and after a
// command, so that entries a started program made are caught as well as
// ADDMENU's own.
#include "install/record/desktop_record.h"

#include <vector>

#include "host/profile/store_path.h"

namespace install::record {

namespace p = host::profile;

namespace {

// The group a new store is made with.
constexpr char kFirstGroup[] = "Main Group";

bool SameRow(const p::Program& a, const p::Program& b) {
  return a.title == b.title && a.executable == b.executable &&
         a.parameters == b.parameters &&
         a.startup_directory == b.startup_directory && a.category == b.category;
}

}  // namespace

Json ProgramRow(const p::Program& program) {
  Json row = Json::object();
  row["title"] = program.title;
  row["executable"] = program.executable;
  row["parameters"] = program.parameters;
  row["startup_directory"] = program.startup_directory;
  row["category"] = static_cast<int64_t>(program.category);
  return row;
}

p::Program ProgramFromRow(const Json& row) {
  p::Program program;
  program.title = Text(row, "title");
  program.executable = Text(row, "executable");
  program.parameters = Text(row, "parameters");
  program.startup_directory = Text(row, "startup_directory");
  program.category = static_cast<uint8_t>(Integer(row, "category") & 0xFF);
  return program;
}

DesktopRecord::DesktopRecord(std::string store, ManifestWriter* writer)
    : store_(std::move(store)), writer_(writer) {}

DesktopRecord::~DesktopRecord() = default;

bool DesktopRecord::Take(Snapshot* snapshot) {
  snapshot->clear();
  // A store that is not there yet holds nothing; reading never makes it.
  if (!p::StoreExists(store_)) return true;
  std::string err;
  auto list = p::ProgramList::Open(store_, &err);
  if (!list) return false;
  std::vector<p::Titled> groups;
  if (!list->Groups(&groups, &err)) return false;
  for (const p::Titled& group : groups) {
    (*snapshot)[group.handle] = Item{group.title, 0, p::Program()};
    std::vector<p::ProgramEntry> entries;
    if (list->Entries(group.handle, &entries, &err) != p::Status::kOk)
      return false;
    for (const p::ProgramEntry& entry : entries)
      (*snapshot)[entry.handle] =
          Item{entry.program.title, group.handle, entry.program};
  }
  return true;
}

void DesktopRecord::BeforeProgramListChange() {
  store_existed_ = p::StoreExists(store_);
  announced_.clear();
  watching_ = Take(&before_);
  if (!watching_) return;
  Json change = Json::object();
  change["op"] = "programs";
  // A store that the command makes comes with its first group.
  if (!store_existed_) change["new_store"] = store_;
  watch_change_ = writer_->changes();
  // The writer keeps the first failure to record, told at the run's end.
  (void)writer_->Record(std::move(change));
}

void DesktopRecord::AfterProgramListChange() {
  Snapshot after;
  if (!watching_ || !Take(&after)) return;
  watching_ = false;
  // Groups first, so that undoing (last first) empties a group before it
  // removes it.
  for (bool groups : {true, false}) {
    for (const auto& [handle, item] : after) {
      if (before_.count(handle) || announced_.count(handle) ||
          (item.group == 0) != groups)
        continue;
      if (groups && !store_existed_ && item.title == kFirstGroup) continue;
      Json change = Json::object();
      change["op"] = groups ? "group" : "program";
      change["handle"] = static_cast<int64_t>(handle);
      if (groups) {
        change["group"] = item.title;
      } else {
        auto group = after.find(item.group);
        change["group"] = group != after.end() ? group->second.title : "";
        change["title"] = item.title;
      }
      (void)writer_->Record(std::move(change));  // as above
    }
  }
  // Entries that were there before: changed or removed by the command (a
  // started program may do either), with the old row to give back.
  for (const auto& [handle, item] : before_) {
    if (item.group == 0) continue;
    auto now = after.find(handle);
    auto group = before_.find(item.group);
    Json change = Json::object();
    change["handle"] = static_cast<int64_t>(handle);
    change["group"] = group != before_.end() ? group->second.title : "";
    change["old"] = ProgramRow(item.program);
    if (now == after.end()) {
      change["op"] = "program_removed";
    } else if (!SameRow(now->second.program, item.program) ||
               now->second.group != item.group) {
      change["op"] = "program_changed";
      change["new"] = ProgramRow(now->second.program);
    } else {
      continue;
    }
    (void)writer_->Record(std::move(change));  // as above
  }
  Json done = Json::object();
  done["op"] = "programs_done";
  done["change"] = watch_change_;
  (void)writer_->Record(std::move(done));  // as above
}

void DesktopRecord::AddingProgram(uint32_t entry, uint32_t /*group*/,
                                  const std::string& group_title,
                                  const std::string& title) {
  Json change = Json::object();
  change["op"] = "program";
  change["handle"] = static_cast<int64_t>(entry);
  change["group"] = group_title;
  change["title"] = title;
  announced_[entry] = writer_->changes();
  (void)writer_->Record(std::move(change));  // as above
}

void DesktopRecord::ProgramAdded(uint32_t entry, bool added) {
  auto it = announced_.find(entry);
  if (added || it == announced_.end()) return;
  Json failed = Json::object();
  failed["op"] = "failed";
  failed["change"] = it->second;
  (void)writer_->Record(std::move(failed));  // as above
}

void DesktopRecord::ProgramStarted(const std::string& dos_path,
                                   const std::string& host_program) {
  Json change = Json::object();
  change["op"] = "start";
  change["program"] = dos_path;
  change["host"] = host_program;
  (void)writer_->Record(std::move(change));  // as above
}

}  // namespace install::record
