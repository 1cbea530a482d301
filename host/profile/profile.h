// SPDX-License-Identifier: GPL-3.0-or-later
// The program-list calls both programs make (anchor block, profile handle,
// title lists, the program record) over the shared ProgramList store.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "host/profile/program_list.h"

namespace host::profile {

constexpr uint32_t kUserProfile =
    0xFFFFFFFF;  ///< Profile handle -1: the user profile.
constexpr Handle kRootGroup =
    0xFFFFFFFF;  ///< Parent -1: the root, whose entries are the groups.

/// Error codes that WinGetLastError gives.
constexpr uint32_t kErrorNone = 0;
constexpr uint32_t kErrorNoProfile =
    0x1101;  ///< No store open, or a wrong profile or anchor handle.
constexpr uint32_t kErrorInvalidHandle =
    0x1102;  ///< No group or entry has that handle.
constexpr uint32_t kErrorInvalidParameter =
    0x1103;  ///< An empty name or title, a bad record.
constexpr uint32_t kErrorTitleExists =
    0x1104;  ///< The group already holds an entry of that title.
constexpr uint32_t kErrorStore =
    0x1106;  ///< The store file could not be read or written.

/// Opens the program list at profile_path (the default place when empty) as
/// this process's user profile. Returns the anchor block (non-zero), or 0
/// with *err in words. A second call replaces the store.
uint32_t WinInitialize(const std::string& profile_path, std::string* err);
/// Closes the user profile; false for an anchor block that is not open.
bool WinTerminate(uint32_t anchor_block);
/// The error code of the last program-list call, 0 when it succeeded.
uint32_t WinGetLastError(uint32_t anchor_block);

/// The program record of WinAddProgram (zero-filled before use):
/// 0 category, 1 visibility, 2..62 title (61 bytes, NUL-terminated),
/// 192..320 executable path (129 bytes, NUL-terminated), 472 length of the
/// parameter text (1: just its NUL); everything else zero.
constexpr size_t kProgramRecordSize = 526;
constexpr size_t kRecordTitleOffset = 2;
constexpr size_t kRecordTitleSize = 61;
constexpr size_t kRecordPathOffset = 192;
constexpr size_t kRecordPathSize = 129;
constexpr size_t kRecordParameterLengthOffset = 472;
using ProgramRecord = std::array<uint8_t, kProgramRecordSize>;

/// Builds the program record of one entry: category, visible, title and
/// path cut to 60 and 128 bytes, an empty parameter text of length 1, every
/// other byte zero (no pointer crosses into the store).
ProgramRecord MakeProgramRecord(uint8_t category, const std::string& title,
                                const std::string& path);
/// Reads category, title and path back; a field without its NUL is read to
/// the field's end less one byte.
Program DecodeProgramRecord(const ProgramRecord& record);

/// One entry of WinQueryProgramTitles: 67 bytes, the handle in bytes 0 to 3
/// (little-endian), the title at 4 (61 bytes, NUL-terminated), then zeros.
constexpr size_t kProgramEntrySize = 67;
constexpr size_t kEntryTitleOffset = 4;
constexpr size_t kEntryTitleSize = 61;

/// Lists the children of parent (kRootGroup: the groups). With length 0,
/// sets *count to their number. Otherwise fills at most length / 67 entries
/// of buffer and sets *count to the number filled. False on failure.
bool WinQueryProgramTitles(uint32_t anchor_block, Handle parent,
                           uint8_t* buffer, uint32_t length, uint32_t* count);
/// Adds the record's program to group, even when the group holds an entry
/// of that title. Returns the new entry's handle, or 0.
Handle WinAddProgram(uint32_t anchor_block, const ProgramRecord& record,
                     Handle group);
/// The handle the next entry added with WinAddReservedProgram gets, taken
/// now so that it can be written down before the entry exists; 0 on failure.
Handle WinReserveHandle(uint32_t anchor_block);
/// WinAddProgram with a handle from WinReserveHandle; that handle, or 0.
Handle WinAddReservedProgram(uint32_t anchor_block, const ProgramRecord& record,
                             Handle group, Handle reserved);

/// The details record of PrfAddProgram and PrfChangeProgram.
struct ProgramDetails {
  uint32_t length = 64;           ///< Record length; anything else is refused.
  uint8_t category = 3;           ///< Program category (3: a desktop program).
  uint8_t visibility = 0;         ///< 0: visible.
  std::string title;              ///< Entry title.
  std::string executable;         ///< Path of the program.
  std::string parameters;         ///< Command-line parameters; empty for none.
  std::string startup_directory;  ///< Directory the program starts in.
};

/// One record of a title list (16 bytes in the old layout: handle, title
/// pointer).
struct ProgramTitle {
  Handle handle = 0;  ///< Group or entry handle.
  std::string title;  ///< Its title.
};
constexpr uint32_t kTitleRecordSize = 16;

/// Title list of group (kRootGroup: the groups). Returns the list's size in
/// bytes (16 per entry) and sets *count. With a buffer, fills at most
/// length / 16 records and returns the bytes filled. Returns 0 on failure,
/// and for an empty list (then WinGetLastError gives 0).
uint32_t PrfQueryProgramTitles(uint32_t profile, Handle group,
                               ProgramTitle* buffer, uint32_t length,
                               uint32_t* count);
/// The group named name (letter case counts), created when missing; 0 on
/// failure.
Handle PrfCreateGroup(uint32_t profile, const std::string& name,
                      uint8_t visibility);
/// Adds an entry to group; 0 on failure, kErrorTitleExists when the group
/// already holds an entry of exactly that title.
Handle PrfAddProgram(uint32_t profile, const ProgramDetails& details,
                     Handle group);
/// Gives entry the new details; false on failure.
bool PrfChangeProgram(uint32_t profile, Handle entry,
                      const ProgramDetails& details);

}  // namespace host::profile
