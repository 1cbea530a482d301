// Program-list changes found by comparing the list before and after a
// command, so that entries a started program made are caught as well as
// ADDMENU's own.
#include "install/record/desktop_record.h"

#include <vector>

#include "host/profile/store_path.h"

namespace install::record {

namespace p = host::profile;

// The group a new store is made with.
constexpr char kFirstGroup[] = "Main Group";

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
    (*snapshot)[group.handle] = Item{group.title, 0};
    std::vector<p::ProgramEntry> entries;
    if (list->Entries(group.handle, &entries, &err) != p::Status::kOk)
      return false;
    for (const p::ProgramEntry& entry : entries)
      (*snapshot)[entry.handle] = Item{entry.program.title, group.handle};
  }
  return true;
}

void DesktopRecord::BeforeProgramListChange() {
  store_existed_ = p::StoreExists(store_);
  watching_ = Take(&before_);
  if (!watching_) return;
  // Handles only grow: whatever a run killed during the command added has a
  // handle above the last one, which lets undoing find it.
  Json change = Json::object();
  change["op"] = "programs";
  // A store that the command makes comes with its first group.
  if (!store_existed_) change["new_store"] = store_;
  change["last_handle"] =
      static_cast<int64_t>(before_.empty() ? 0 : before_.rbegin()->first);
  watch_change_ = writer_->changes();
  writer_->Record(std::move(change));
}

void DesktopRecord::AfterProgramListChange() {
  Snapshot after;
  if (!watching_ || !Take(&after)) return;
  watching_ = false;
  // Groups first, so that undoing (last first) empties a group before it
  // removes it.
  for (bool groups : {true, false}) {
    for (const auto& [handle, item] : after) {
      if (before_.count(handle) || (item.group == 0) != groups) continue;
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
      writer_->Record(std::move(change));
    }
  }
  Json done = Json::object();
  done["op"] = "programs_done";
  done["change"] = watch_change_;
  writer_->Record(std::move(done));
}

void DesktopRecord::ProgramStarted(const std::string& dos_path,
                                   const std::string& host_program) {
  Json change = Json::object();
  change["op"] = "start";
  change["program"] = dos_path;
  change["host"] = host_program;
  writer_->Record(std::move(change));
}

}  // namespace install::record
