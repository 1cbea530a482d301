// SPDX-License-Identifier: GPL-3.0-or-later
// Title lists and add-or-replace over the user profile.
#include "progent/program_list_ops.h"

namespace progent {

namespace hp = host::profile;

// Reads a group's titles and, on top of that, adds a program or replaces the one that already has
// its title. QueryTitles() asks for the size first and then for the records; since 0 can mean
// empty or failed, WinGetLastError() decides. AddOrReplaceProgram() tries to add and searches by
// title only after a duplicate is reported.
bool QueryTitles(uint32_t anchor_block, Handle group,
                 std::vector<ProgramTitle>* list) {
  list->clear();
  uint32_t count = 0;
  uint32_t size =
      hp::PrfQueryProgramTitles(hp::kUserProfile, group, nullptr, 0, &count);
  if (size == 0) return hp::WinGetLastError(anchor_block) == hp::kErrorNone;
  // size is in bytes, so it is divided down to a number of records.
  list->resize(size / hp::kTitleRecordSize);
  if (hp::PrfQueryProgramTitles(hp::kUserProfile, group, list->data(), size,
                                &count) == 0 &&
      hp::WinGetLastError(anchor_block) != hp::kErrorNone) {
    list->clear();
    return false;
  }
  // Keeps just the records that the second call reported.
  list->resize(count);
  return true;
}

Handle FindEntryByTitle(uint32_t anchor_block, Handle group,
                        const std::string& title) {
  std::vector<ProgramTitle> list;
  if (!QueryTitles(anchor_block, group, &list)) return 0;
  for (const ProgramTitle& t : list)
    if (t.title == title) return t.handle;
  return 0;
}

Handle AddOrReplaceProgram(uint32_t anchor_block, Handle group,
                           const std::string& title,
                           const std::string& executable,
                           const std::string& startup_directory) {
  hp::ProgramDetails details;
  details.title = title;
  details.executable = executable;
  details.startup_directory = startup_directory;
  Handle entry = hp::PrfAddProgram(hp::kUserProfile, details, group);
  if (entry != 0) return entry;
  // The error is read before FindEntryByTitle() makes further profile calls. Errors other than a
  // duplicate title are not retried.
  if (hp::WinGetLastError(anchor_block) != hp::kErrorTitleExists) return 0;
  entry = FindEntryByTitle(anchor_block, group, title);
  if (entry == 0) return 0;
  return hp::PrfChangeProgram(hp::kUserProfile, entry, details) ? entry : 0;
}

}  // namespace progent
