// SPDX-License-Identifier: GPL-3.0-or-later
// The program-list calls over the process's one open store.
#include "host/profile/profile.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace host::profile {
namespace {

// Serves the Win and Prf program-list calls from one store held for the whole process.
// WinInitialize opens it; each call that lists, adds or changes something then goes through Enter,
// which checks the handle, clears the last error and hands out the list. What the store reports is
// turned by FailWith into the code that WinGetLastError gives, while its error text is dropped.
// Titles and paths cross between byte records and strings through PutField and GetField.
constexpr uint32_t kAnchorBlock = 0x00010001;

// The error sits beside the list, not in it, so it can still be read when no store is open.
struct UserProfile {
  std::unique_ptr<ProgramList> list;
  uint32_t last_error = kErrorNone;
};

UserProfile& State() {
  static UserProfile state;
  return state;
}

// Starts a call: clears the last error and gives the store, or null.
ProgramList* Enter(uint32_t handle, uint32_t expected) {
  UserProfile& s = State();
  s.last_error = kErrorNone;
  // Win calls expect the anchor block and Prf calls kUserProfile; one does not stand in for the
  // other, even while the store is open.
  if (handle != expected || !s.list) {
    s.last_error = kErrorNoProfile;
    return nullptr;
  }
  return s.list.get();
}

void Fail(uint32_t code) { State().last_error = code; }

// Success leaves the last error as it is, which is right only because Enter cleared it at the
// start of the call.
void FailWith(Status status) {
  switch (status) {
    case Status::kOk:
      break;
    case Status::kNotFound:
      Fail(kErrorInvalidHandle);
      break;
    case Status::kTitleExists:
      Fail(kErrorTitleExists);
      break;
    case Status::kInvalid:
      Fail(kErrorInvalidParameter);
      break;
    case Status::kStoreError:
      Fail(kErrorStore);
      break;
  }
}

// Copies text into a NUL-terminated field of size bytes, cutting it to fit.
void PutField(uint8_t* field, size_t size, const std::string& text) {
  // One byte is held back for the NUL, so size must be at least 1. A 70-byte title in a 61-byte
  // field keeps 60 bytes, with the NUL at index 60. Bytes after the NUL are not touched, so
  // callers zero the record first.
  size_t n = std::min(text.size(), size - 1);
  std::memcpy(field, text.data(), n);
  field[n] = 0;
}

// Stops at the first NUL or after size - 1 bytes, the same limit PutField keeps.
std::string GetField(const uint8_t* field, size_t size) {
  size_t n = 0;
  while (n < size - 1 && field[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(field), n);
}

// The children of parent as handle and title; false with the error set.
bool Children(ProgramList* list, Handle parent, std::vector<Titled>* out) {
  std::string err;
  // Groups tells only success or failure, so any failure here counts as a store error; Entries
  // gives a status that can be told apart.
  if (parent == kRootGroup) {
    if (list->Groups(out, &err)) return true;
    Fail(kErrorStore);
    return false;
  }
  std::vector<ProgramEntry> entries;
  Status status = list->Entries(parent, &entries, &err);
  if (status != Status::kOk) {
    FailWith(status);
    return false;
  }
  // The output is replaced only once the entries have been read, so a failed status leaves it
  // alone.
  out->clear();
  for (ProgramEntry& e : entries)
    out->push_back({e.handle, std::move(e.program.title)});
  return true;
}

bool ToProgram(const ProgramDetails& details, Program* program) {
  // Checked before anything is copied, so a refused record leaves the program unchanged.
  if (details.length != 64) {
    Fail(kErrorInvalidParameter);
    return false;
  }
  *program = {details.title, details.executable, details.parameters,
              details.startup_directory, details.category};
  return true;
}

}  // namespace

uint32_t WinInitialize(const std::string& profile_path, std::string* err) {
  UserProfile& s = State();
  // The new list is opened before the old one is let go, but the result is stored either way: a
  // failed open leaves no store, even if one was open before.
  s.list = ProgramList::OpenOrDefault(profile_path, err);
  return s.list ? kAnchorBlock : 0;
}

bool WinTerminate(uint32_t anchor_block) {
  UserProfile& s = State();
  if (anchor_block != kAnchorBlock || !s.list) return false;
  s.list.reset();
  return true;
}

// Does not go through Enter, which would clear the very code being asked for.
uint32_t WinGetLastError(uint32_t anchor_block) { return State().last_error; }

ProgramRecord MakeProgramRecord(uint8_t category, const std::string& title,
                                const std::string& path) {
  ProgramRecord record{};
  record[0] = category;
  record[1] = 0;
  PutField(&record[kRecordTitleOffset], kRecordTitleSize, title);
  PutField(&record[kRecordPathOffset], kRecordPathSize, path);
  record[kRecordParameterLengthOffset] = 1;
  return record;
}

// Fields of the program that are not read here keep their defaults.
Program DecodeProgramRecord(const ProgramRecord& record) {
  Program p;
  p.category = record[0];
  p.title = GetField(&record[kRecordTitleOffset], kRecordTitleSize);
  p.executable = GetField(&record[kRecordPathOffset], kRecordPathSize);
  return p;
}

bool WinQueryProgramTitles(uint32_t anchor_block, Handle parent,
                           uint8_t* buffer, uint32_t length, uint32_t* count) {
  ProgramList* list = Enter(anchor_block, kAnchorBlock);
  if (!list) return false;
  std::vector<Titled> children;
  if (!Children(list, parent, &children)) return false;
  // Tested before the buffer, so a caller may pass a null buffer to learn the count.
  if (length == 0) {
    *count = static_cast<uint32_t>(children.size());
    return true;
  }
  if (!buffer) {
    Fail(kErrorInvalidParameter);
    return false;
  }
  // Only whole entries are filled: 200 bytes hold two (134 bytes) and the rest stays untouched. A
  // length from 1 to 66 succeeds with a count of 0.
  size_t n = std::min<size_t>(children.size(), length / kProgramEntrySize);
  std::memset(buffer, 0, n * kProgramEntrySize);
  for (size_t i = 0; i < n; ++i) {
    uint8_t* entry = buffer + i * kProgramEntrySize;
    Handle h = children[i].handle;
    // Lowest byte first, whatever the host's byte order: 0x00010203 is stored as 03 02 01 00.
    for (int b = 0; b < 4; ++b) entry[b] = static_cast<uint8_t>(h >> (8 * b));
    PutField(entry + kEntryTitleOffset, kEntryTitleSize, children[i].title);
  }
  *count = static_cast<uint32_t>(n);
  return true;
}

Handle WinAddProgram(uint32_t anchor_block, const ProgramRecord& record,
                     Handle group) {
  ProgramList* list = Enter(anchor_block, kAnchorBlock);
  if (!list) return 0;
  std::string err;
  Handle entry = 0;
  // The true lets a title repeat within the group; PrfAddProgram passes false.
  Status status =
      list->AddProgram(group, DecodeProgramRecord(record), true, &entry, &err);
  FailWith(status);
  return entry;
}

Handle WinReserveHandle(uint32_t anchor_block) {
  ProgramList* list = Enter(anchor_block, kAnchorBlock);
  if (!list) return 0;
  std::string err;
  Handle handle = 0;
  FailWith(list->ReserveHandle(&handle, &err));
  return handle;
}

Handle WinAddReservedProgram(uint32_t anchor_block, const ProgramRecord& record,
                             Handle group, Handle reserved) {
  ProgramList* list = Enter(anchor_block, kAnchorBlock);
  if (!list) return 0;
  std::string err;
  Status status = list->AddReservedProgram(
      reserved, group, DecodeProgramRecord(record), true, &err);
  FailWith(status);
  // The caller already knows the reserved handle, so the status must decide whether it is
  // returned.
  return status == Status::kOk ? reserved : 0;
}

uint32_t PrfQueryProgramTitles(uint32_t profile, Handle group,
                               ProgramTitle* buffer, uint32_t length,
                               uint32_t* count) {
  ProgramList* list = Enter(profile, kUserProfile);
  if (!list) return 0;
  std::vector<Titled> children;
  if (!Children(list, group, &children)) return 0;
  size_t n = children.size();
  // Without a buffer or a length, n stays the full number, so three children report 48 bytes.
  if (buffer && length > 0) {
    // Counts 16 bytes a record, not sizeof(ProgramTitle), so the buffer needs length / 16
    // elements. A length of 40 fills two and returns 32.
    n = std::min<size_t>(n, length / kTitleRecordSize);
    for (size_t i = 0; i < n; ++i)
      buffer[i] = {children[i].handle, std::move(children[i].title)};
  }
  *count = static_cast<uint32_t>(n);
  return static_cast<uint32_t>(n * kTitleRecordSize);
}

Handle PrfCreateGroup(uint32_t profile, const std::string& name,
                      uint8_t visibility) {
  ProgramList* list = Enter(profile, kUserProfile);
  if (!list) return 0;
  std::string err;
  Handle group = 0;
  FailWith(list->CreateGroup(name, &group, &err));
  return group;
}

Handle PrfAddProgram(uint32_t profile, const ProgramDetails& details,
                     Handle group) {
  ProgramList* list = Enter(profile, kUserProfile);
  Program program;
  // The list is tested first, so that a bad record cannot overwrite the kErrorNoProfile set by
  // Enter.
  if (!list || !ToProgram(details, &program)) return 0;
  std::string err;
  Handle entry = 0;
  // With false, a title already in the group is refused and becomes kErrorTitleExists.
  FailWith(list->AddProgram(group, program, false, &entry, &err));
  return entry;
}

bool PrfChangeProgram(uint32_t profile, Handle entry,
                      const ProgramDetails& details) {
  ProgramList* list = Enter(profile, kUserProfile);
  Program program;
  if (!list || !ToProgram(details, &program)) return false;
  std::string err;
  // The whole program is handed over, so a field left empty in details is passed as empty, not as
  // "keep the old value".
  Status status = list->ChangeProgram(entry, program, &err);
  FailWith(status);
  return status == Status::kOk;
}

}  // namespace host::profile
