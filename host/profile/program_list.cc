// SPDX-License-Identifier: GPL-3.0-or-later
// The SQLite program-list store: schema, opening checks and transactions.
#include "host/profile/program_list.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>
#include <utility>

#include "host/profile/store_path.h"
#include "host/system/system.h"

namespace host::profile {
namespace {

// Marks a file as ours ("CTLP"), so a foreign database is never taken over.
constexpr int kApplicationId = 0x43544C50;
// Written to user_version when the store is created. Initialize refuses a store with another
// number and does not convert it, so raising this shuts out the stores that exist.
constexpr int kSchemaVersion = 1;
// How long SQLite retries a locked file, 30 seconds here, before a call gives up with SQLITE_BUSY.
constexpr int kBusyTimeoutMs = 30000;

// The objects of a store, each with the text SQLite keeps for it in
// sqlite_master; a store of ours holds exactly these.
struct SchemaObject {
  const char* type;
  const char* name;
  // Run to create the object and later compared character for character with sqlite_master, so
  // even a changed space makes existing stores count as damaged.
  const char* sql;
};
// The order matters twice: Initialize runs the statements from top to bottom, so the table must
// precede its indexes, and CheckStore uses the position as a bit number. The unique index covers
// rows with parent 0 alone, so group titles are unique while entries may share one.
constexpr SchemaObject kSchema[] = {
    {"table", "items",
     "CREATE TABLE items("
     " handle INTEGER PRIMARY KEY AUTOINCREMENT,"
     " parent INTEGER NOT NULL,"  // 0 for a group, else the group's handle
     " title TEXT NOT NULL,"
     " executable TEXT NOT NULL DEFAULT '',"
     " parameters TEXT NOT NULL DEFAULT '',"
     " startup_directory TEXT NOT NULL DEFAULT '',"
     " category INTEGER NOT NULL DEFAULT 0)"},
    {"table", "sqlite_sequence", "CREATE TABLE sqlite_sequence(name,seq)"},
    {"index", "group_titles",
     "CREATE UNIQUE INDEX group_titles ON items(title) WHERE parent = 0"},
    {"index", "items_by_parent",
     "CREATE INDEX items_by_parent ON items(parent, handle)"},
};

// A row whose handle, parent or fields could not have been written by us.
// The text columns hold text and the category one byte, as every write binds
// them; handles lie in 1..kLastHandle and parents are 0 or such a handle.
constexpr const char* kBadRowQuery =
    "SELECT handle FROM items WHERE handle NOT BETWEEN 1 AND ?1"
    " OR typeof(parent) <> 'integer' OR parent NOT BETWEEN 0 AND ?1"
    " OR typeof(title) <> 'text' OR typeof(executable) <> 'text'"
    " OR typeof(parameters) <> 'text' OR typeof(startup_directory) <> 'text'"
    " OR typeof(category) <> 'integer' OR category NOT BETWEEN 0 AND 255"
    " LIMIT 1";

// A prepared statement that finalizes itself.
class Statement {
 public:
  // A failed prepare leaves stmt_ null and is not reported here. Step then returns SQLITE_MISUSE,
  // so a caller that looks only at the result of Step still ends in its error branch.
  Statement(sqlite3* db, const char* sql) {
    prepared_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) == SQLITE_OK;
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  bool ok() const { return prepared_; }
  // Parameters count from 1, while the columns of Int and Text count from 0. SQLITE_TRANSIENT
  // makes SQLite copy the text, so a temporary string may be gone before Step runs.
  void Bind(int i, const std::string& text) {
    sqlite3_bind_text(stmt_, i, text.data(), static_cast<int>(text.size()),
                      SQLITE_TRANSIENT);
  }
  void Bind(int i, int64_t value) { sqlite3_bind_int64(stmt_, i, value); }
  int Step() { return prepared_ ? sqlite3_step(stmt_) : SQLITE_MISUSE; }
  int64_t Int(int i) { return sqlite3_column_int64(stmt_, i); }
  std::string Text(int i) {
    // The text is fetched before its length because the fetch may convert the value, and
    // sqlite3_column_bytes then counts the converted form. A NULL column becomes an empty string.
    const unsigned char* text = sqlite3_column_text(stmt_, i);
    return text ? std::string(
                      reinterpret_cast<const char*>(text),
                      static_cast<size_t>(sqlite3_column_bytes(stmt_, i)))
                : std::string();
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  bool prepared_;
};

// Fills parameters 1 to 5 for both the INSERT in Add and the UPDATE in ChangeProgram. The two
// statements must name these columns first and in this order, and their own parameters begin at 6.
void BindProgram(Statement& st, const Program& p) {
  st.Bind(1, p.title);
  st.Bind(2, p.executable);
  st.Bind(3, p.parameters);
  st.Bind(4, p.startup_directory);
  st.Bind(5, static_cast<int64_t>(p.category));
}

// SQLite's integrity report on one line, without its heading.
std::string OneLine(const std::string& report) {
  // Joins the lines with "; " and drops those that start with "*** ". For example "*** x", "A" and
  // "B" on three lines become "A; B". A report made of nothing but such headings is returned
  // unchanged, so the message is not left empty.
  std::string out;
  size_t start = 0;
  while (start <= report.size()) {
    size_t end = std::min(report.find('\n', start), report.size());
    std::string line = report.substr(start, end - start);
    if (!line.empty() && line.rfind("*** ", 0) != 0)
      out += (out.empty() ? "" : "; ") + line;
    // After the last line end equals the report's size, so start passes it and the loop ends. An
    // empty report takes one turn and ends the same way.
    start = end + 1;
  }
  return out.empty() ? report : out;
}

}  // namespace

// An empty result means that there is no base directory. OpenOrDefault relies on that and does not
// build a path from the root.
std::string ProgramList::DefaultPath() {
  std::string base =
      host::system::BaseDirectoryOrNone(host::system::BaseDirectory::kConfig);
  return base.empty() ? base : base + "/ctlinstall/profile.db";
}

std::unique_ptr<ProgramList> ProgramList::OpenOrDefault(const std::string& path,
                                                        std::string* err) {
  // --profile, else the store the installer handed on, else the default.
  std::string chosen = StorePath(path);
  std::string def = DefaultPath();
  // A path other than the default is opened as given, and no directory is made for it. With
  // neither a chosen path nor a default, both strings are empty and the next test reports it.
  if (chosen != def) return Open(chosen, err);
  if (def.empty()) {
    *err =
        "no place for the program list: neither XDG_CONFIG_HOME nor HOME is "
        "set";
    return nullptr;
  }
  // The store's directory is the user's alone, as the XDG rules want.
  std::string dir = def.substr(0, def.rfind('/'));
  // SQLite creates a missing file but not the directories above it, so they have to exist before
  // Open.
  if (host::Error e = host::system::MakeDirectories(dir, 0700)) {
    *err = dir + ": " + e.text();
    return nullptr;
  }
  return Open(def, err);
}

std::unique_ptr<ProgramList> ProgramList::Open(const std::string& path,
                                               std::string* err) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  // A failed open can still return a connection that must be closed, and its message has to be
  // read before that. The connection is null when SQLite could not allocate it, hence the fallback
  // to the text of the code.
  if (rc != SQLITE_OK) {
    *err = path + ": cannot open the program list: " +
           (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    sqlite3_close(db);
    return nullptr;
  }
  return Adopt(db, path, err);
}

// Opens a store held in memory from the bytes of a database file. An empty image leaves an empty
// database, which Initialize then lays out like a new file. The name takes the place of the path
// in messages.
std::unique_ptr<ProgramList> ProgramList::OpenImage(const std::string& image,
                                                    const std::string& name,
                                                    std::string* err) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(":memory:", &db,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc == SQLITE_OK && !image.empty()) {
    // SQLite owns the copy from here on, and frees it even when it fails.
    auto* copy = static_cast<unsigned char*>(sqlite3_malloc64(image.size()));
    if (copy) std::memcpy(copy, image.data(), image.size());
    // The image size is passed as both the data size and the buffer size. RESIZEABLE lets SQLite
    // enlarge the buffer when the store grows, which requires memory from its own allocator, as
    // taken above.
    rc = copy ? sqlite3_deserialize(db, "main", copy,
                                    static_cast<sqlite3_int64>(image.size()),
                                    static_cast<sqlite3_int64>(image.size()),
                                    SQLITE_DESERIALIZE_FREEONCLOSE |
                                        SQLITE_DESERIALIZE_RESIZEABLE)
              : SQLITE_NOMEM;
  }
  if (rc != SQLITE_OK) {
    *err = name + ": cannot open the program list: " +
           (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    sqlite3_close(db);
    return nullptr;
  }
  return Adopt(db, name, err);
}

// Takes over the connection on success and on failure alike: the list owns it from its
// construction, so when Initialize fails the destructor closes it and callers must not.
std::unique_ptr<ProgramList> ProgramList::Adopt(sqlite3* db,
                                                const std::string& path,
                                                std::string* err) {
  // Set before Initialize, which may have to wait for another process that is creating the same
  // store.
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  std::unique_ptr<ProgramList> list(new ProgramList(db, path));
  if (!list->Initialize(err)) return nullptr;
  return list;
}

// SQLite refuses to close a connection that still has statements open. The ones here are locals of
// the methods, so they are finalized by the time the list goes away.
ProgramList::~ProgramList() { sqlite3_close(db_); }

// Quotes the connection's latest error, so it must be called before Rollback or any other SQLite
// call replaces that message.
std::string ProgramList::Error(const char* what) const {
  return path_ + ": " + what + ": " + sqlite3_errmsg(db_);
}

// Checks that the file is ours, or makes it ours when it holds nothing yet.
// The check is repeated inside a write transaction so that two processes
// creating the store at once do not both lay out the schema.
bool ProgramList::Initialize(std::string* err) {
  // Pass 0 reads without a lock, which is enough for a store that already exists. Pass 1 holds the
  // write lock and decides about everything else, so it returns on each of its paths.
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1 && !Begin(err)) return false;
    // A read that fails leaves -1, which matches neither the known version nor an object count of
    // 0. Such a file is refused and not laid out anew.
    int64_t app_id = -1, version = -1, objects = -1;
    {
      // Opening does not read the file yet, so this is where a file that is no SQLite database
      // shows itself.
      Statement st(db_, "PRAGMA application_id");
      if (!st.ok() || st.Step() != SQLITE_ROW) {
        *err =
            path_ + ": not a program-list store (" + sqlite3_errmsg(db_) + ")";
        if (pass == 1) Rollback();
        return false;
      }
      app_id = st.Int(0);
    }
    {
      Statement st(db_, "PRAGMA user_version");
      if (st.ok() && st.Step() == SQLITE_ROW) version = st.Int(0);
    }
    {
      Statement st(db_, "SELECT count(*) FROM sqlite_master");
      if (st.ok() && st.Step() == SQLITE_ROW) objects = st.Int(0);
    }
    // Outside a transaction the three reads above may straddle another
    // process's creation of the store, so only the second pass judges a file
    // that does not look like ours yet.
    if (pass == 0 && app_id != kApplicationId) continue;
    if (app_id == kApplicationId) {
      // Another process finished the store between the passes. The write transaction has to end
      // here because CheckStore begins its own, and SQLite does not nest them.
      if (pass == 1) Rollback();
      if (version != kSchemaVersion) {
        *err = path_ + ": program-list store of an unknown version " +
               std::to_string(version);
        return false;
      }
      return CheckStore(err);
    }
    // A file with nothing in it has application id 0 and no objects. Either value being different
    // means that the file belongs to something else, and nothing is written to it.
    if (app_id != 0 || objects != 0) {
      *err = path_ +
             ": not a program-list store (it holds other data; left unchanged)";
      if (pass == 1) Rollback();
      return false;
    }
    if (pass == 1) {
      // sqlite_sequence comes with the AUTOINCREMENT table by itself.
      std::string sql;
      for (const SchemaObject& object : kSchema)
        if (std::string_view(object.name) != "sqlite_sequence")
          sql += std::string(object.sql) + ";";
      // The first row of a new table gets handle 1, so Main Group is the group with the lowest
      // handle, which is how RemoveItem recognizes it.
      sql += "INSERT INTO items(parent, title) VALUES(0, 'Main Group');";
      // Both numbers are kept in the database header and are written in the same transaction as
      // the tables. A crash therefore leaves either a whole store or an empty file, not a marked
      // but unfinished one.
      sql += "PRAGMA application_id = " + std::to_string(kApplicationId) +
             ";PRAGMA user_version = " + std::to_string(kSchemaVersion) + ";";
      if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) !=
          SQLITE_OK) {
        *err = Error("cannot create the program list");
        Rollback();
        return false;
      }
      return Commit(err);
    }
  }
  return false;
}

// IMMEDIATE takes the write lock at once, so what a method checks after this still holds when it
// writes. A plain BEGIN would leave room for another writer between the check and the change.
bool ProgramList::Begin(std::string* err) {
  if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) !=
      SQLITE_OK) {
    *err = Error("cannot start a change");
    return false;
  }
  return true;
}

bool ProgramList::Commit(std::string* err) {
  if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
    *err = Error("cannot save the change");
    // A COMMIT that fails, for instance on a busy file, can leave the transaction open, and the
    // next BEGIN would then be refused. Callers therefore need no Rollback of their own after a
    // failed Commit.
    Rollback();
    return false;
  }
  return true;
}

// The result is ignored on purpose: after some errors SQLite has already rolled back by itself,
// and this call then merely finds no transaction. It also ends the read transactions of CheckStore
// and Entries, which have nothing to undo.
void ProgramList::Rollback() {
  sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

// Refuses a store of ours that SQLite finds damaged, whose objects are not
// the ones Initialize lays out, or that holds a row no write of ours makes.
// Everything is read in one read transaction, so that a writer in another
// process cannot come between the checks.
bool ProgramList::CheckStore(std::string* err) {
  // For SQLite calls that failed. It builds the message from the connection's error before
  // Rollback can replace it.
  auto fail = [&]() {
    // A busy or unreadable file is not damage; anything else that SQLite
    // cannot read in a store of ours is.
    int code = sqlite3_errcode(db_) & 0xFF;
    bool passing = code == SQLITE_BUSY || code == SQLITE_LOCKED ||
                   code == SQLITE_NOMEM || code == SQLITE_IOERR ||
                   code == SQLITE_CANTOPEN || code == SQLITE_PERM;
    *err = passing ? Error("cannot read the program list")
                   : path_ + ": the program list is damaged (" +
                         sqlite3_errmsg(db_) + "); left unchanged";
    Rollback();
    return false;
  };
  // For reads that worked but returned something a program list does not hold. SQLite has no error
  // to quote then, so the caller passes the finding.
  auto damaged = [&](const std::string& what) {
    *err =
        path_ + ": the program list is damaged (" + what + "); left unchanged";
    Rollback();
    return false;
  };
  if (sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK)
    return fail();
  {
    // The argument 1 stops the check at the first problem, since one is enough to refuse the
    // store. A sound file gives the single row "ok".
    Statement st(db_, "PRAGMA integrity_check(1)");
    if (st.Step() != SQLITE_ROW) return fail();
    std::string verdict = st.Text(0);
    if (verdict != "ok") return damaged(OneLine(verdict));
  }
  {
    Statement st(db_, "SELECT type, name, sql FROM sqlite_master");
    // Bit i is set once kSchema[i] has been met, which finds both repeated and missing objects in
    // one walk.
    unsigned seen = 0;
    int rc;
    while ((rc = st.Step()) == SQLITE_ROW) {
      std::string type = st.Text(0), name = st.Text(1), sql = st.Text(2);
      size_t i = 0;
      while (i < std::size(kSchema) && name != kSchema[i].name) ++i;
      // The index equals the table's size when no name matched, so that test must come before the
      // shift and before kSchema[i] is read below.
      if (i == std::size(kSchema) || (seen & (1u << i)))
        return damaged("it holds the " + type + " \"" + name +
                       "\", which is not part of a program list");
      if (type != kSchema[i].type || sql != kSchema[i].sql)
        return damaged("its " + name + " is not laid out as a program list's");
      seen |= 1u << i;
    }
    if (rc != SQLITE_DONE) return fail();
    // With the four objects of kSchema the full mask is (1 << 4) - 1 = 15. A store without
    // items_by_parent, bit 3, would stop at 7.
    if (seen != (1u << std::size(kSchema)) - 1)
      return damaged("part of its layout is missing");
  }
  {
    Statement st(db_, kBadRowQuery);
    // The query names its parameter ?1 in two places, so this one binding sets the upper limit for
    // handles and for parents.
    st.Bind(1, static_cast<int64_t>(kLastHandle));
    int rc = st.Step();
    if (rc == SQLITE_ROW)
      return damaged("the item with the handle " + std::to_string(st.Int(0)) +
                     " holds values that no program list holds");
    // The query looks for bad rows, so finding none, SQLITE_DONE, is the good result. A row or an
    // error ends the check.
    if (rc != SQLITE_DONE) return fail();
  }
  {
    // Looks for a counter of another table, or one that is not a whole number from 0 up.
    // ReserveHandle and LastHandleGiven do arithmetic or comparisons on this value.
    Statement st(db_,
                 "SELECT seq FROM sqlite_sequence WHERE name <> 'items'"
                 " OR typeof(seq) <> 'integer' OR seq < 0 LIMIT 1");
    int rc = st.Step();
    if (rc == SQLITE_ROW) return damaged("its handle counter is not a number");
    if (rc != SQLITE_DONE) return fail();
  }
  Rollback();
  // A file that SQLite may only read (its header names a newer format, or
  // it cannot be opened for writing) would take every change and refuse it.
  if (sqlite3_db_readonly(db_, "main") == 1) {
    *err = path_ +
           ": the program list can only be read (a read-only file, or a "
           "format this program cannot write); left unchanged";
    return false;
  }
  return true;
}

// Narrows SQLite's 64-bit integer to a handle after checking its range. Without the check
// 4294967297 would be cut to 1 and point at a different item. On failure *handle keeps its former
// value.
bool ProgramList::TakeHandle(int64_t value, Handle* handle, std::string* err) {
  if (value < 1 || value > static_cast<int64_t>(kLastHandle)) {
    *err = path_ + ": the program list is damaged (an item has the handle " +
           std::to_string(value) + ")";
    return false;
  }
  *handle = static_cast<Handle>(value);
  return true;
}

bool ProgramList::Groups(std::vector<Titled>* groups, std::string* err) {
  groups->clear();
  Statement st(
      db_, "SELECT handle, title FROM items WHERE parent = 0 ORDER BY handle");
  if (!st.ok()) {
    *err = Error("cannot read the groups");
    return false;
  }
  int rc;
  while ((rc = st.Step()) == SQLITE_ROW) {
    Handle handle = 0;
    if (!TakeHandle(st.Int(0), &handle, err)) {
      // The rows read so far are dropped, so a caller that gets false does not find a partial
      // list.
      groups->clear();
      return false;
    }
    groups->push_back({handle, st.Text(1)});
  }
  if (rc != SQLITE_DONE) {
    *err = Error("cannot read the groups");
    groups->clear();
    return false;
  }
  return true;
}

// The handle of an entry gives kNotFound too, since the query asks for parent 0. The error text is
// set for kStoreError alone.
Status ProgramList::GroupExists(Handle handle, std::string* err) {
  // Parent 0 marks groups and is no item itself, so handle 0 is turned away without a query.
  if (handle == 0 || handle > kLastHandle) return Status::kNotFound;
  Statement st(db_, "SELECT 1 FROM items WHERE handle = ? AND parent = 0");
  st.Bind(1, static_cast<int64_t>(handle));
  int rc = st.Step();
  if (rc == SQLITE_ROW) return Status::kOk;
  if (rc == SQLITE_DONE) return Status::kNotFound;
  *err = Error("cannot read the groups");
  return Status::kStoreError;
}

// False covers both a handle that is no group and a store that could not be read. A caller that
// must tell them apart should use GroupExists.
bool ProgramList::IsGroup(Handle handle, std::string* err) {
  return GroupExists(handle, err) == Status::kOk;
}

bool ProgramList::LastHandleGiven(Handle* last, std::string* err) {
  Statement st(db_, "SELECT seq FROM sqlite_sequence WHERE name = 'items'");
  int rc = st.Step();
  // No counter row, or a counter at 0, means that no handle has been given. This is answered here
  // because TakeHandle would report 0 as damage.
  if (rc == SQLITE_DONE || (rc == SQLITE_ROW && st.Int(0) == 0)) {
    *last = 0;
    return true;
  }
  if (rc != SQLITE_ROW) {
    *err = Error("cannot read the handle counter");
    return false;
  }
  return TakeHandle(st.Int(0), last, err);
}

Status ProgramList::Entries(Handle group, std::vector<ProgramEntry>* entries,
                            std::string* err) {
  entries->clear();
  // One read transaction, so the group check and the list agree.
  if (sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) {
    *err = Error("cannot read the entries");
    return Status::kStoreError;
  }
  Status status = GroupExists(group, err);
  if (status == Status::kOk) {
    Statement st(db_,
                 "SELECT handle, title, executable, parameters, "
                 "startup_directory, category"
                 " FROM items WHERE parent = ? ORDER BY handle");
    st.Bind(1, static_cast<int64_t>(group));
    // If the prepare fails the loop body does not run, and this start value keeps the result from
    // looking like SQLITE_DONE.
    int rc = SQLITE_MISUSE;
    while (st.ok() && (rc = st.Step()) == SQLITE_ROW) {
      ProgramEntry e;
      // Leaving the loop here keeps rc at SQLITE_ROW, which the test after the loop takes to mean
      // that TakeHandle has already written the error.
      if (!TakeHandle(st.Int(0), &e.handle, err)) break;
      e.group = group;
      // The cast to one byte loses nothing for the values that CheckStore let through when the
      // store was opened, 0 to 255.
      e.program = {st.Text(1), st.Text(2), st.Text(3), st.Text(4),
                   static_cast<uint8_t>(st.Int(5))};
      entries->push_back(std::move(e));
    }
    if (rc == SQLITE_ROW) {
      entries->clear();
      status = Status::kStoreError;
    } else if (!st.ok() || rc != SQLITE_DONE) {
      *err = Error("cannot read the entries");
      entries->clear();
      status = Status::kStoreError;
    }
  }
  // Reached on each path after the BEGIN, and after the statement's scope has closed, so no read
  // transaction stays open to hold up writers.
  Rollback();
  return status;
}

// The title must match exactly, including case. The unique index on group titles leaves at most
// one row to find.
Status ProgramList::LookUpGroup(const std::string& name, Handle* group,
                                std::string* err) {
  *group = 0;
  Statement st(db_, "SELECT handle FROM items WHERE parent = 0 AND title = ?");
  st.Bind(1, name);
  int rc = st.Step();
  if (rc == SQLITE_DONE) return Status::kNotFound;
  if (rc != SQLITE_ROW) {
    *err = Error("cannot read the groups");
    return Status::kStoreError;
  }
  return TakeHandle(st.Int(0), group, err) ? Status::kOk : Status::kStoreError;
}

// Returns 0 both when there is no such group and when the read failed. In the second case *err
// holds the reason.
Handle ProgramList::FindGroup(const std::string& name, std::string* err) {
  Handle group = 0;
  LookUpGroup(name, &group, err);
  return group;
}

// The handle SQLite gave the row just inserted. A store whose handles have
// reached the end of the 32-bit range refuses the row rather than hand out a
// handle that the records cannot carry.
Status ProgramList::NewHandle(const char* what, Handle* handle,
                              std::string* err) {
  // The handle column is the table's rowid, and SQLite keeps the last inserted one per connection,
  // so inserts by other processes do not disturb it. Call this directly after the INSERT.
  int64_t rowid = sqlite3_last_insert_rowid(db_);
  // The row is already in the table at this point, for example with handle 4294967295, so the
  // caller must roll back to take it out again.
  if (rowid > static_cast<int64_t>(kLastHandle)) {
    *err = path_ + ": the program list is full: no handle is left for " + what +
           " (handles end at " + std::to_string(kLastHandle) + ")";
    return Status::kStoreError;
  }
  return TakeHandle(rowid, handle, err) ? Status::kOk : Status::kStoreError;
}

// Reads the row of handle back inside the writing transaction and compares it
// with what was written, so that a change that did not land in the file is
// never reported as made. parent < 0 stands for any group.
Status ProgramList::ReadBack(Handle handle, int64_t parent,
                             const Program& program, const char* what,
                             std::string* err) {
  Statement st(db_,
               "SELECT parent, title, executable, parameters, "
               "startup_directory, category FROM items WHERE handle = ?");
  st.Bind(1, static_cast<int64_t>(handle));
  int rc = st.Step();
  if (rc == SQLITE_ROW) {
    int64_t got = st.Int(0);
    // CreateGroup passes parent 0 and Add passes the group's handle. ChangeProgram passes -1
    // because it does not know the group, and then the row just has to be an entry, with a parent
    // other than 0.
    bool same = (parent < 0 ? got != 0 : got == parent) &&
                st.Text(1) == program.title &&
                st.Text(2) == program.executable &&
                st.Text(3) == program.parameters &&
                st.Text(4) == program.startup_directory &&
                st.Int(5) == program.category;
    // A row that differs and a row that is gone both go on to the damage message below. Its claim
    // that nothing was changed comes true through the caller's Rollback.
    if (same) return Status::kOk;
  } else if (rc != SQLITE_DONE) {
    *err = Error("cannot read back the change");
    return Status::kStoreError;
  }
  *err = path_ + ": the program list is damaged (" + what +
         " written with the handle " + std::to_string(handle) +
         " does not read back as written); nothing was changed";
  return Status::kStoreError;
}

// Returns the handle of the group with this name and creates the group if it is missing, so
// calling it twice gives the same handle. The lookup and the insert share one write transaction,
// so two processes cannot both find the name free.
Status ProgramList::CreateGroup(const std::string& name, Handle* group,
                                std::string* err) {
  *group = 0;
  if (name.empty()) return Status::kInvalid;
  if (!Begin(err)) return Status::kStoreError;
  Handle found = 0;
  Status status = LookUpGroup(name, &found, err);
  // When the group was found, the status is already kOk and the insert is skipped. The Commit
  // below then closes a transaction without changes.
  if (status == Status::kNotFound) {
    Statement st(db_, "INSERT INTO items(parent, title) VALUES(0, ?)");
    st.Bind(1, name);
    if (!st.ok() || st.Step() != SQLITE_DONE) {
      *err = Error("cannot add the group");
      status = Status::kStoreError;
    } else {
      status = NewHandle("a group", &found, err);
      if (status == Status::kOk)
        status = ReadBack(found, 0, {name, "", "", "", 0}, "the group", err);
    }
  }
  if (status != Status::kOk) {
    Rollback();
    return status;
  }
  // The handle is passed out after this succeeds, so a caller is not given a handle for a row that
  // was not saved.
  if (!Commit(err)) return Status::kStoreError;
  *group = found;
  return Status::kOk;
}

Status ProgramList::AddProgram(Handle group, const Program& program,
                               bool allow_same_title, Handle* entry,
                               std::string* err) {
  // Reserved handle 0 tells Add to let the store choose the handle.
  return Add(0, group, program, allow_same_title, entry, err);
}

// Advances the counter and commits that alone, with no row behind the handle. A reserved handle
// that is not used later leaves a gap, because the counter does not go back. AddReservedProgram
// turns the handle into an entry.
Status ProgramList::ReserveHandle(Handle* handle, std::string* err) {
  *handle = 0;
  if (!Begin(err)) return Status::kStoreError;
  // The counter never falls below a handle in use, whatever the file says.
  Statement st(db_,
               "SELECT max(coalesce((SELECT seq FROM sqlite_sequence"
               " WHERE name = 'items'), 0),"
               " coalesce((SELECT max(handle) FROM items), 0))");
  int64_t last = -1;
  if (st.ok() && st.Step() == SQLITE_ROW) last = st.Int(0);
  // Covers a failed prepare as well as a failed step, since both leave last at -1.
  if (last < 0) {
    *err = Error("cannot read the handle counter");
    Rollback();
    return Status::kStoreError;
  }
  if (last >= static_cast<int64_t>(kLastHandle)) {
    *err = path_ +
           ": the program list is full: no handle is left (handles "
           "end at " +
           std::to_string(kLastHandle) + ")";
    Rollback();
    return Status::kStoreError;
  }
  // The counter table has no unique key that an upsert could use, so the old row is deleted and a
  // new one inserted. This also works when the row is missing or there are several.
  Statement drop(db_, "DELETE FROM sqlite_sequence WHERE name = 'items'");
  Statement put(db_,
                "INSERT INTO sqlite_sequence(name, seq) VALUES('items', ?)");
  // If the highest handle so far is 7, the counter becomes 8 and 8 is returned. The next insert
  // without a handle then gets 9.
  put.Bind(1, last + 1);
  if (!drop.ok() || drop.Step() != SQLITE_DONE || !put.ok() ||
      put.Step() != SQLITE_DONE) {
    *err = Error("cannot take a handle");
    Rollback();
    return Status::kStoreError;
  }
  if (!Commit(err)) return Status::kStoreError;
  *handle = static_cast<Handle>(last + 1);
  return Status::kOk;
}

Status ProgramList::AddReservedProgram(Handle reserved, Handle group,
                                       const Program& program,
                                       bool allow_same_title,
                                       std::string* err) {
  if (reserved == 0 || reserved > kLastHandle) return Status::kInvalid;
  Handle entry = 0;
  // The handle that Add returns is the reserved one, which the caller already has, so it is
  // dropped.
  return Add(reserved, group, program, allow_same_title, &entry, err);
}

// The shared path of both add calls. Group, reserved handle and title are checked under the write
// lock, and the first failing check sets the status, which skips the later steps and leads to the
// one Rollback at the end.
Status ProgramList::Add(Handle reserved, Handle group, const Program& program,
                        bool allow_same_title, Handle* entry,
                        std::string* err) {
  *entry = 0;
  if (program.title.empty()) return Status::kInvalid;
  if (!Begin(err)) return Status::kStoreError;
  Status status = GroupExists(group, err);
  if (status == Status::kOk && reserved != 0) {
    // Asking first lets a reserved handle that is already in use come back as kInvalid. Left to
    // the INSERT, it would be a key conflict and be reported as a store error.
    Statement st(db_, "SELECT 1 FROM items WHERE handle = ?");
    st.Bind(1, static_cast<int64_t>(reserved));
    int rc = st.Step();
    if (rc == SQLITE_ROW) {
      status = Status::kInvalid;
    } else if (rc != SQLITE_DONE) {
      *err = Error("cannot read the entries");
      status = Status::kStoreError;
    }
  }
  if (status == Status::kOk && !allow_same_title) {
    // No index enforces this for entries, since the unique one covers groups alone. The query is
    // the whole check, and the write lock keeps it valid until the insert.
    Statement st(db_, "SELECT 1 FROM items WHERE parent = ? AND title = ?");
    st.Bind(1, static_cast<int64_t>(group));
    st.Bind(2, program.title);
    int rc = st.Step();
    if (rc == SQLITE_ROW) {
      status = Status::kTitleExists;
    } else if (rc != SQLITE_DONE) {
      *err = Error("cannot read the entries");
      status = Status::kStoreError;
    }
  }
  Handle added = 0;
  if (status == Status::kOk) {
    // The program's columns come first to suit BindProgram, which leaves 6 and 7 for the parent
    // and the handle.
    Statement st(db_,
                 "INSERT INTO items(title, executable, parameters, "
                 "startup_directory, category, parent, handle)"
                 " VALUES(?, ?, ?, ?, ?, ?, ?)");
    BindProgram(st, program);
    st.Bind(6, static_cast<int64_t>(group));
    // NULL lets the store give the next handle.
    if (reserved != 0) st.Bind(7, static_cast<int64_t>(reserved));
    if (!st.ok() || st.Step() != SQLITE_DONE) {
      *err = Error("cannot add the entry");
      status = Status::kStoreError;
    } else {
      // Also run for a reserved handle, where the last inserted rowid is that handle itself.
      status = NewHandle("an entry", &added, err);
      if (status == Status::kOk)
        status = ReadBack(added, group, program, "the entry", err);
    }
  }
  if (status != Status::kOk) {
    Rollback();
    return status;
  }
  if (!Commit(err)) return Status::kStoreError;
  *entry = added;
  return Status::kOk;
}

// Needs the title as well as the handle, so a caller with outdated knowledge of an item gets
// kNotFound and does not remove something else.
Status ProgramList::RemoveItem(Handle handle, const std::string& title,
                               std::string* err) {
  if (handle == 0 || handle > kLastHandle) return Status::kNotFound;
  if (!Begin(err)) return Status::kStoreError;
  Status status = Status::kOk;
  {
    // One row answers three questions: the item's parent, how many items have it as their parent,
    // and which group has the lowest handle. The two uses of ?1 share one binding.
    Statement find(db_,
                   "SELECT parent, (SELECT count(*) FROM items WHERE parent = "
                   "?1), (SELECT min(handle) FROM items WHERE parent = 0)"
                   " FROM items WHERE handle = ?1 AND title = ?2");
    find.Bind(1, static_cast<int64_t>(handle));
    find.Bind(2, title);
    int rc = find.Step();
    if (rc == SQLITE_DONE) {
      status = Status::kNotFound;
    } else if (rc != SQLITE_ROW) {
      *err = Error("cannot read the item");
      status = Status::kStoreError;
    } else if (find.Int(0) == 0 &&
               (find.Int(1) > 0 ||
                find.Int(2) == static_cast<int64_t>(handle))) {
      status = Status::kInvalid;  // a group with entries, or Main Group
    }
  }
  if (status == Status::kOk) {
    Statement remove(db_, "DELETE FROM items WHERE handle = ?");
    remove.Bind(1, static_cast<int64_t>(handle));
    // The row was seen under the same write lock, so a count other than 1 means that the delete
    // did not work, although SQLite reported no error.
    if (!remove.ok() || remove.Step() != SQLITE_DONE ||
        sqlite3_changes(db_) != 1) {
      *err = Error("cannot remove the item");
      status = Status::kStoreError;
    }
  }
  if (status != Status::kOk) {
    Rollback();
    return status;
  }
  return Commit(err) ? Status::kOk : Status::kStoreError;
}

// Replaces the program fields of an entry and leaves its group and handle as they are. The
// condition on parent keeps groups out, so a group's handle gives kNotFound.
Status ProgramList::ChangeProgram(Handle entry, const Program& program,
                                  std::string* err) {
  if (program.title.empty()) return Status::kInvalid;
  if (!Begin(err)) return Status::kStoreError;
  Status status = Status::kOk;
  {
    Statement st(db_,
                 "UPDATE items SET title = ?, executable = ?, parameters = ?, "
                 "startup_directory = ?,"
                 " category = ? WHERE handle = ? AND parent <> 0");
    BindProgram(st, program);
    st.Bind(6, static_cast<int64_t>(entry));
    if (!st.ok() || st.Step() != SQLITE_DONE) {
      *err = Error("cannot change the entry");
      status = Status::kStoreError;
    } else if (sqlite3_changes(db_) == 0) {
      // SQLite counts the rows that matched, even when the new values equal the old ones, so 0
      // means that there is no such entry and not that nothing differed.
      status = Status::kNotFound;
    }
  }
  if (status == Status::kOk)
    status = ReadBack(entry, -1, program, "the entry", err);
  if (status != Status::kOk) {
    Rollback();
    return status;
  }
  return Commit(err) ? Status::kOk : Status::kStoreError;
}

// Reads a single statement, which sees one state of the store by itself, so no transaction is
// opened here. A group's handle gives kNotFound.
Status ProgramList::GetProgram(Handle entry, ProgramEntry* out,
                               std::string* err) {
  Statement st(db_,
               "SELECT parent, title, executable, parameters, "
               "startup_directory, category"
               " FROM items WHERE handle = ? AND parent <> 0");
  if (!st.ok()) {
    *err = Error("cannot read the entry");
    return Status::kStoreError;
  }
  st.Bind(1, static_cast<int64_t>(entry));
  int rc = st.Step();
  if (rc == SQLITE_DONE) return Status::kNotFound;
  if (rc != SQLITE_ROW) {
    *err = Error("cannot read the entry");
    return Status::kStoreError;
  }
  // The parent is checked before the other fields are filled in, so a bad value ends the call with
  // the handle and program in *out untouched.
  if (!TakeHandle(st.Int(0), &out->group, err)) return Status::kStoreError;
  out->handle = entry;
  out->program = {st.Text(1), st.Text(2), st.Text(3), st.Text(4),
                  static_cast<uint8_t>(st.Int(5))};
  return Status::kOk;
}

}  // namespace host::profile
