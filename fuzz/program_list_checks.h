// SPDX-License-Identifier: GPL-3.0-or-later
// What the program-list fuzz targets check of a store file: it is either
// refused in words at open or fully usable. It lists, a new group, an entry
// added to it and a change of that entry all read back as written, and the
// entry and then the group can be removed. The one refusal allowed later is
// a store whose handles have run out. SQLite's memory comes from an arena
// dropped after each input.
#pragma once

#include <sqlite3.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "host/profile/program_list.h"

namespace program_list_fuzz {

namespace hp = host::profile;

// SQLite's memory comes from one arena that is dropped whole after each
// input, so that the thousands of small blocks an open store takes cost
// neither the sanitizer's allocator nor fresh pages. Blocks that outlive an
// input (SQLite's own state, made once) and blocks the arena cannot hold come
// from malloc; the arena is reset only when none of its blocks is in use.
namespace arena {

constexpr size_t kSize = size_t{32} << 20;
constexpr size_t kHeader = 16;  // the block's size, kept before it
inline unsigned char* g_base = nullptr;
inline size_t g_used = 0;
inline size_t g_live = 0;
inline bool g_on = false;

inline bool InArena(const void* p) {
  auto* b = static_cast<const unsigned char*>(p);
  return g_base && b >= g_base && b < g_base + kSize;
}
inline int Roundup(int n) { return (n + 15) & ~15; }
inline void* Malloc(int n) {
  size_t need = kHeader + static_cast<size_t>(Roundup(n));
  unsigned char* block;
  if (g_on && g_used + need <= kSize) {
    block = g_base + g_used;
    g_used += need;
    ++g_live;
  } else {
    block = static_cast<unsigned char*>(malloc(need));
    if (!block) return nullptr;
  }
  memcpy(block, &n, sizeof n);
  return block + kHeader;
}
inline void Free(void* p) {
  if (!p) return;
  if (InArena(p))
    --g_live;
  else
    free(static_cast<unsigned char*>(p) - kHeader);
}
inline int Size(void* p) {
  int n;
  memcpy(&n, static_cast<unsigned char*>(p) - kHeader, sizeof n);
  return n;
}
inline void* Realloc(void* p, int n) {
  void* q = Malloc(n);
  if (q && p) memcpy(q, p, static_cast<size_t>(Size(p) < n ? Size(p) : n));
  if (q) Free(p);
  return q;
}
inline int Init(void*) { return SQLITE_OK; }
inline void Shutdown(void*) {}
inline void Reset() {
  if (g_live == 0) g_used = 0;
}

}  // namespace arena

[[noreturn]] inline void Broken(const char* what, const std::string& err) {
  fprintf(stderr, "program_list_fuzz: %s: %s\n", what, err.c_str());
  abort();
}

inline bool Full(hp::Status status, const std::string& err) {
  return status == hp::Status::kStoreError &&
         err.find("the program list is full") != std::string::npos;
}

inline bool Same(const hp::Program& a, const hp::Program& b) {
  return a.title == b.title && a.executable == b.executable &&
         a.parameters == b.parameters &&
         a.startup_directory == b.startup_directory && a.category == b.category;
}

// Sets SQLite up with the arena; once, before the first input.
inline void Setup() {
  static const sqlite3_mem_methods methods = {
      arena::Malloc,  arena::Free, arena::Realloc,  arena::Size,
      arena::Roundup, arena::Init, arena::Shutdown, nullptr};
  arena::g_base = static_cast<unsigned char*>(malloc(arena::kSize));
  if (!arena::g_base || sqlite3_config(SQLITE_CONFIG_MALLOC, &methods) != 0 ||
      sqlite3_initialize() != SQLITE_OK)
    abort();
  // What SQLite keeps for good is made now, outside the arena.
  std::string err;
  if (!hp::ProgramList::OpenImage("", "init", &err)) abort();
  arena::g_on = true;
}

// What must hold of a store that `list` opened (null: refused, with *err
// beginning with "name: ").
inline void Check(hp::ProgramList* list, const std::string& name,
                  std::string err) {
  if (!list) {
    if (err.rfind(name + ": ", 0) != 0) Broken("refused without words", err);
    return;
  }

  std::vector<hp::Titled> groups;
  if (!list->Groups(&groups, &err)) Broken("groups of an open store", err);
  for (const hp::Titled& g : groups) {
    if (g.handle == 0 || g.handle > hp::kLastHandle)
      Broken("group handle out of range", g.title);
    std::vector<hp::ProgramEntry> entries;
    if (list->Entries(g.handle, &entries, &err) != hp::Status::kOk)
      Broken("entries of a listed group", err);
    for (const hp::ProgramEntry& e : entries) {
      hp::ProgramEntry got;
      if (list->GetProgram(e.handle, &got, &err) != hp::Status::kOk ||
          got.group != g.handle || !Same(got.program, e.program))
        Broken("a listed entry does not read the same", err);
    }
  }

  bool existed = false;
  for (const hp::Titled& g : groups) existed |= g.title == "Fuzz Group";
  hp::Handle group = 0;
  hp::Status status = list->CreateGroup("Fuzz Group", &group, &err);
  if (Full(status, err)) return;
  if (status != hp::Status::kOk || group == 0)
    Broken("cannot create a group", err);
  const hp::Program added{"Fuzz", "C:\\FUZZ\\FUZZ.EXE", "-x", "C:\\FUZZ", 3};
  hp::Handle entry = 0;
  status = list->AddProgram(group, added, true, &entry, &err);
  if (Full(status, err)) return;
  if (status != hp::Status::kOk || entry == 0 || entry == group)
    Broken("cannot add an entry", err);
  hp::Handle refused = 0;
  if (list->AddProgram(group, added, false, &refused, &err) !=
      hp::Status::kTitleExists)
    Broken("the same title twice", err);
  const hp::Program changed{"Fuzz 2", "C:\\FUZZ\\TWO.EXE", "", "C:\\", 1};
  if (list->ChangeProgram(entry, changed, &err) != hp::Status::kOk)
    Broken("cannot change the entry", err);
  hp::ProgramEntry got;
  if (list->GetProgram(entry, &got, &err) != hp::Status::kOk ||
      got.group != group || !Same(got.program, changed))
    Broken("the change does not read back", err);
  std::vector<hp::ProgramEntry> entries;
  if (list->Entries(group, &entries, &err) != hp::Status::kOk ||
      entries.empty() || entries.back().handle != entry)
    Broken("the entry is not listed last in its group", err);
  std::vector<hp::Titled> after;
  if (!list->Groups(&after, &err) ||
      after.size() != groups.size() + (existed ? 0 : 1) ||
      (!existed && after.back().handle != group))
    Broken("the group is not listed as the last one", err);
  if (list->RemoveItem(entry, changed.title, &err) != hp::Status::kOk ||
      list->GetProgram(entry, &got, &err) != hp::Status::kNotFound)
    Broken("the entry cannot be removed", err);
  // The first group stands for Main Group and is never removed.
  if (!existed && after.front().handle != group &&
      list->RemoveItem(group, "Fuzz Group", &err) != hp::Status::kOk)
    Broken("the emptied group cannot be removed", err);
}

}  // namespace program_list_fuzz
