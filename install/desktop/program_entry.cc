// SPDX-License-Identifier: GPL-3.0-or-later
// ADDMENU: builds the program record and adds it to the first group.
#include "install/desktop/program_entry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "install/runtime/end.h"

namespace install::desktop {
namespace {

namespace hp = host::profile;

// The program list shared with progent.
class SharedProgramList : public ProgramListCalls {
 public:
  uint32_t Initialize(const std::string& profile_path) override {
    if (anchor_block_ == 0) {
      std::string err;
      anchor_block_ = hp::WinInitialize(profile_path, &err);
    }
    return anchor_block_;
  }
  bool QueryProgramTitles(uint32_t anchor_block, hp::Handle parent,
                          uint8_t* buffer, uint32_t length,
                          uint32_t* count) override {
    return hp::WinQueryProgramTitles(anchor_block, parent, buffer, length,
                                     count);
  }
  hp::Handle AddProgram(uint32_t anchor_block, const hp::ProgramRecord& record,
                        hp::Handle group) override {
    return hp::WinAddProgram(anchor_block, record, group);
  }
  hp::Handle ReserveHandle(uint32_t anchor_block) override {
    return hp::WinReserveHandle(anchor_block);
  }
  hp::Handle AddReservedProgram(uint32_t anchor_block,
                                const hp::ProgramRecord& record,
                                hp::Handle group,
                                hp::Handle reserved) override {
    return hp::WinAddReservedProgram(anchor_block, record, group, reserved);
  }

 private:
  uint32_t anchor_block_ = 0;
};

ProgramListCalls* g_calls = nullptr;  // set by SetProgramListCalls

ProgramListCalls& Active() {
  static SharedProgramList shared;
  return g_calls ? *g_calls : shared;
}

// Ends the installer after one of the program-list messages. The console
// is finished first so that a terminal is back in its normal modes and the
// message stays readable.
[[noreturn]] void Fail(Context& context, FILE* stream, const char* message) {
  if (context.console) context.console->Finish();
  std::fputs(message, stream);
  EndInstaller(context, 0);
}

}  // namespace

void SetProgramListCalls(ProgramListCalls* calls) { g_calls = calls; }

std::string ProgramPath(const script::Definition* directory,
                        const std::string& executable) {
  std::string path;
  if (directory) {
    path = directory->value;
    if (!path.empty() && path.back() != '\\' && path.back() != '/')
      path += '\\';
  }
  return path + executable;
}

hp::Handle FindGroupHandle(Context& context, uint32_t anchor_block,
                           hp::Handle parent, int n, std::string* title) {
  ProgramListCalls& calls = Active();
  uint32_t count = 0;
  if (!calls.QueryProgramTitles(anchor_block, parent, nullptr, 0, &count))
    Fail(context, stdout, "Could not determine size of group!\n");
  // The buffer length is a 32-bit byte count: a count it cannot hold is
  // memory that cannot be had.
  uint64_t bytes = uint64_t{count} * hp::kProgramEntrySize;
  uint8_t* buffer = nullptr;
  if (bytes <= UINT32_MAX)
    buffer = static_cast<uint8_t*>(std::calloc(bytes ? bytes : 1, 1));
  if (!buffer)
    Fail(context, stderr, "Could not allocate memory for PROGRAMENTRY data\n");
  if (!calls.QueryProgramTitles(anchor_block, parent, buffer,
                                static_cast<uint32_t>(bytes), &count)) {
    std::free(buffer);
    Fail(context, stderr, "WinQueryProgramTitles failed!\n");
  }
  // The second answer counts the entries actually filled, never more than fit.
  if (uint64_t{count} * hp::kProgramEntrySize > bytes)
    count = static_cast<uint32_t>(bytes / hp::kProgramEntrySize);
  if (count == 0) {
    std::free(buffer);
    Fail(context, stderr, "No groups found!\n");
  }
  if (n < 1 || static_cast<uint32_t>(n) > count) {
    std::free(buffer);
    Fail(context, stderr, "Couldn't find item/group requested\n");
  }
  const uint8_t* entry =
      buffer + static_cast<size_t>(n - 1) * hp::kProgramEntrySize;
  hp::Handle handle = static_cast<hp::Handle>(entry[0]) |
                      static_cast<hp::Handle>(entry[1]) << 8 |
                      static_cast<hp::Handle>(entry[2]) << 16 |
                      static_cast<hp::Handle>(entry[3]) << 24;
  if (title) {
    const char* text =
        reinterpret_cast<const char*>(entry + hp::kEntryTitleOffset);
    *title = std::string(text, strnlen(text, hp::kEntryTitleSize - 1));
  }
  std::free(buffer);
  return handle;
}

bool AddProgramToGroup(Context& context, uint32_t anchor_block,
                       int group_number, const std::string& title, int category,
                       const std::string& path) {
  hp::ProgramRecord record =
      hp::MakeProgramRecord(static_cast<uint8_t>(category & 0xFF), title, path);
  std::string group_title;
  hp::Handle group = FindGroupHandle(context, anchor_block, hp::kRootGroup,
                                     group_number, &group_title);
  ProgramListCalls& calls = Active();
  DesktopWatch* watch = context.desktop_watch;
  // A recorded run takes the entry's handle first and has it written down
  // before the entry is made, so that undoing a run that ended in between
  // knows exactly which entry was its own.
  const hp::Handle reserved = watch ? calls.ReserveHandle(anchor_block) : 0;
  if (reserved == 0) return calls.AddProgram(anchor_block, record, group) != 0;
  watch->AddingProgram(reserved, group, group_title,
                       hp::DecodeProgramRecord(record).title);
  const bool added =
      calls.AddReservedProgram(anchor_block, record, group, reserved) != 0;
  watch->ProgramAdded(reserved, added);
  return added;
}

void RunAddMenu(Context& context, const script::ProgramEntryArgs* argument) {
  std::string path = ProgramPath(argument->directory, argument->executable);
  if (path.size() > kMaxProgramPath) return;
  context.state.anchor_block = Active().Initialize(context.profile_path);
  AddProgramToGroup(context, context.state.anchor_block, argument->group_number,
                    argument->title, argument->category, path);
}

}  // namespace install::desktop
