// SPDX-License-Identifier: GPL-3.0-or-later
// The recorded installations a person can find: each is a directory under
// the installs directory, named by its ID, holding manifest.json and, once
// it was undone, the mark of that undoing.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "host/drives/file_system.h"
#include "install/record/value.h"

namespace install::record {

/// The name of the mark an undoing leaves in the record's directory.
inline constexpr char kUndoneMark[] = "undone.json";

/// Where a record given as an ID (a directory name under `installs`), as
/// the record's directory or as its manifest.json lies: the manifest's host
/// path in *manifest. False with a message when it names none.
bool FindRecord(host::drives::FileSystem* files, const std::string& installs,
                const std::string& given, std::string* manifest,
                std::string* err);

/// What an undoing came to, as the record's mark keeps it.
enum class UndoneState {
  kNotUndone,  ///< No undoing yet.
  kUndone,     ///< Everything taken back.
  kPartly,     ///< Something was skipped or refused.
};

/// Reads the mark in the record's directory.
UndoneState ReadUndoneMark(host::drives::FileSystem* files,
                           const std::string& directory);
/// Writes the mark of an undoing (everything taken back, or not) in one
/// atomic step. The error when it cannot be written.
[[nodiscard]] host::Error WriteUndoneMark(host::drives::FileSystem* files,
                                          const std::string& directory,
                                          bool everything);

/// The program-list handles that the records under `installs` of runs that
/// started after the one in `own_directory` name as their own ("group" and
/// "program" changes) in the store `store`; records undone already are left
/// out (what they made is gone, and a store made again gives its handles
/// again).
std::set<uint32_t> HandlesOfLaterRecords(host::drives::FileSystem* files,
                                         const std::string& installs,
                                         const std::string& own_directory,
                                         const std::string& store);

/// One recorded installation, for --list.
struct InstallSummary {
  std::string id;       ///< The directory's name.
  std::string time;     ///< When the run started ("2026-12-21 12:00:00").
  std::string state;    ///< "installed", "undone" or "partial".
  std::string control;  ///< The control file's host path ("" unknown).
  std::string drive_c;  ///< Drive C:'s host directory ("" unknown).
};

/// Every recorded installation under `installs`, oldest first; records that
/// cannot be read are left out. Empty when there is no such directory.
std::vector<InstallSummary> ListInstalls(host::drives::FileSystem* files,
                                         const std::string& installs);

/// One line per installation ("ID  TIME  STATE  CONTROL  DRIVE-C"), or with
/// json one JSON array of objects.
std::string FormatInstalls(const std::vector<InstallSummary>& installs,
                           bool json);

}  // namespace install::record
