// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop program list: groups of program entries kept in an SQLite file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct sqlite3;

namespace host::profile {

/// A stable handle of a group or an entry; never 0, never reused.
using Handle = uint32_t;
/// The highest handle the store hands out. The records the programs pass
/// carry handles in 32 bits, and all ones stands for the root of the list,
/// so a store whose next handle would pass this refuses to grow.
constexpr Handle kLastHandle = 0xFFFFFFFE;

/// What a program entry starts.
struct Program {
  std::string title;              ///< Shown in the group.
  std::string executable;         ///< Path of the program.
  std::string parameters;         ///< Its command-line parameters.
  std::string startup_directory;  ///< Directory it starts in.
  uint8_t category = 0;           ///< Program category (3: a desktop program).
};

/// One entry of a group.
struct ProgramEntry {
  Handle handle = 0;  ///< The entry's own handle.
  Handle group = 0;   ///< The group holding it.
  Program program;    ///< Its details.
};

/// A handle with its title: a group, or an entry of a group.
struct Titled {
  Handle handle = 0;  ///< The group's or entry's handle.
  std::string title;  ///< Its title.
};

/// Outcome of a change to the list.
enum class Status {
  kOk,
  kNotFound,     ///< No group or entry has that handle.
  kTitleExists,  ///< The group already holds an entry of that title.
  kInvalid,      ///< An empty group name or title.
  kStoreError,   ///< The file could not be read or written.
};

/// An open program-list store. Every change is one transaction that waits
/// for other writers, so several processes may share one file.
class ProgramList {
 public:
  /// Opens the store at path, creating it (with the group "Main Group") when
  /// the file is missing or empty. A file that is not a program-list store,
  /// or a damaged one, is left untouched and gives null with *err naming the
  /// file and what is wrong with it.
  static std::unique_ptr<ProgramList> Open(const std::string& path,
                                           std::string* err);

  /// Opens a copy of a store file's bytes held in memory, with the checks of
  /// Open; changes go to the copy only. name stands for the file in messages.
  static std::unique_ptr<ProgramList> OpenImage(const std::string& image,
                                                const std::string& name,
                                                std::string* err);

  /// $XDG_CONFIG_HOME/ctlinstall/profile.db, or
  /// ~/.config/ctlinstall/profile.db; empty when neither variable gives a
  /// place.
  static std::string DefaultPath();

  /// Opens path, else the store $CTLINSTALL_PROFILE names, else the default
  /// place (its directory created).
  static std::unique_ptr<ProgramList> OpenOrDefault(const std::string& path,
                                                    std::string* err);

  ~ProgramList();
  ProgramList(const ProgramList&) = delete;
  ProgramList& operator=(const ProgramList&) = delete;

  /// The file this store lives in.
  const std::string& path() const { return path_; }

  /// All groups in the order they were created.
  bool Groups(std::vector<Titled>* groups, std::string* err);
  /// The entries of a group in the order they were added; kNotFound for no such
  /// group.
  Status Entries(Handle group, std::vector<ProgramEntry>* entries,
                 std::string* err);
  /// The group named exactly name (letter case counts), or 0.
  Handle FindGroup(const std::string& name, std::string* err);
  /// True when handle is a group.
  bool IsGroup(Handle handle, std::string* err);
  /// The last handle the store has given (0 before the first): every group
  /// or entry made from now on gets a higher one, never one given before.
  bool LastHandleGiven(Handle* last, std::string* err);

  /// The group named name, created at the end of the list when missing.
  Status CreateGroup(const std::string& name, Handle* group, std::string* err);
  /// Adds an entry at the end of the group. Unless allow_same_title is set,
  /// a group already holding an entry of that exact title gives kTitleExists.
  Status AddProgram(Handle group, const Program& program, bool allow_same_title,
                    Handle* entry, std::string* err);
  /// Takes the next handle in a transaction of its own, so that a caller
  /// knows (and may write down) an entry's handle before the entry exists.
  /// A handle taken and never used is simply never given again.
  Status ReserveHandle(Handle* handle, std::string* err);
  /// AddProgram with a handle from ReserveHandle; kInvalid when reserved is
  /// 0, beyond kLastHandle, or already in use.
  Status AddReservedProgram(Handle reserved, Handle group,
                            const Program& program, bool allow_same_title,
                            std::string* err);
  /// Replaces the details of an entry; it keeps its handle and its group.
  Status ChangeProgram(Handle entry, const Program& program, std::string* err);
  /// Removes an entry, or a group that holds no entries, when its title is
  /// still `title`: kNotFound when no item has that handle and title,
  /// kInvalid for a group that still holds entries or for Main Group.
  Status RemoveItem(Handle handle, const std::string& title, std::string* err);
  /// The details of one entry; kNotFound when handle is not an entry.
  Status GetProgram(Handle entry, ProgramEntry* out, std::string* err);

 private:
  ProgramList(sqlite3* db, std::string path)
      : db_(db), path_(std::move(path)) {}
  static std::unique_ptr<ProgramList> Adopt(sqlite3* db,
                                            const std::string& path,
                                            std::string* err);
  bool Initialize(std::string* err);
  bool CheckStore(std::string* err);
  Status GroupExists(Handle handle, std::string* err);
  Status LookUpGroup(const std::string& name, Handle* group, std::string* err);
  bool TakeHandle(int64_t value, Handle* handle, std::string* err);
  Status NewHandle(const char* what, Handle* handle, std::string* err);
  Status Add(Handle reserved, Handle group, const Program& program,
             bool allow_same_title, Handle* entry, std::string* err);
  Status ReadBack(Handle handle, int64_t parent, const Program& program,
                  const char* what, std::string* err);
  bool Begin(std::string* err);
  bool Commit(std::string* err);
  void Rollback();
  std::string Error(const char* what) const;

  sqlite3* db_;
  std::string path_;
};

}  // namespace host::profile
