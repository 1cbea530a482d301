// The SQLite program-list store: schema, opening checks and transactions.
#include "host/profile/program_list.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace host::profile {
namespace {

// Marks a file as ours ("CTLP"), so a foreign database is never taken over.
constexpr int kApplicationId = 0x43544C50;
constexpr int kSchemaVersion = 1;
constexpr int kBusyTimeoutMs = 30000;

constexpr const char* kSchema =
    "CREATE TABLE items("
    " handle INTEGER PRIMARY KEY AUTOINCREMENT,"
    " parent INTEGER NOT NULL,"  // 0 for a group, else the group's handle
    " title TEXT NOT NULL,"
    " executable TEXT NOT NULL DEFAULT '',"
    " parameters TEXT NOT NULL DEFAULT '',"
    " startup_directory TEXT NOT NULL DEFAULT '',"
    " category INTEGER NOT NULL DEFAULT 0);"
    "CREATE UNIQUE INDEX group_titles ON items(title) WHERE parent = 0;"
    "CREATE INDEX items_by_parent ON items(parent, handle);"
    "INSERT INTO items(parent, title) VALUES(0, 'Main Group');";

// A prepared statement that finalizes itself.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) {
    prepared_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) == SQLITE_OK;
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  bool ok() const { return prepared_; }
  void Bind(int i, const std::string& text) {
    sqlite3_bind_text(stmt_, i, text.data(), static_cast<int>(text.size()),
                      SQLITE_TRANSIENT);
  }
  void Bind(int i, int64_t value) { sqlite3_bind_int64(stmt_, i, value); }
  int Step() { return prepared_ ? sqlite3_step(stmt_) : SQLITE_MISUSE; }
  int64_t Int(int i) { return sqlite3_column_int64(stmt_, i); }
  std::string Text(int i) {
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

void BindProgram(Statement& st, const Program& p) {
  st.Bind(1, p.title);
  st.Bind(2, p.executable);
  st.Bind(3, p.parameters);
  st.Bind(4, p.startup_directory);
  st.Bind(5, static_cast<int64_t>(p.category));
}

bool MakeDirectories(const std::string& dir, std::string* err) {
  for (size_t i = 1; i <= dir.size(); ++i) {
    if (i < dir.size() && dir[i] != '/') continue;
    std::string part = dir.substr(0, i);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      *err = part + ": " + std::strerror(errno);
      return false;
    }
  }
  return true;
}

}  // namespace

std::string ProgramList::DefaultPath() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string base;
  if (config && config[0] == '/') {
    base = config;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || !home[0]) return std::string();
    base = std::string(home) + "/.config";
  }
  return base + "/ctlinstall/profile.db";
}

std::unique_ptr<ProgramList> ProgramList::OpenOrDefault(const std::string& path,
                                                        std::string* err) {
  if (!path.empty()) return Open(path, err);
  std::string def = DefaultPath();
  if (def.empty()) {
    *err =
        "no place for the program list: neither XDG_CONFIG_HOME nor HOME is "
        "set";
    return nullptr;
  }
  if (!MakeDirectories(def.substr(0, def.rfind('/')), err)) return nullptr;
  return Open(def, err);
}

std::unique_ptr<ProgramList> ProgramList::Open(const std::string& path,
                                               std::string* err) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    *err = path + ": cannot open the program list: " +
           (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    sqlite3_close(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  std::unique_ptr<ProgramList> list(new ProgramList(db, path));
  if (!list->Initialize(err)) return nullptr;
  return list;
}

ProgramList::~ProgramList() { sqlite3_close(db_); }

std::string ProgramList::Error(const char* what) const {
  return path_ + ": " + what + ": " + sqlite3_errmsg(db_);
}

// Checks that the file is ours, or makes it ours when it holds nothing yet.
// The check is repeated inside a write transaction so that two processes
// creating the store at once do not both lay out the schema.
bool ProgramList::Initialize(std::string* err) {
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1 && !Begin(err)) return false;
    int64_t app_id = -1, version = -1, objects = -1;
    {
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
      if (pass == 1) Rollback();
      if (version != kSchemaVersion) {
        *err = path_ + ": program-list store of an unknown version " +
               std::to_string(version);
        return false;
      }
      return true;
    }
    if (app_id != 0 || objects != 0) {
      *err = path_ +
             ": not a program-list store (it holds other data; left unchanged)";
      if (pass == 1) Rollback();
      return false;
    }
    if (pass == 1) {
      std::string sql =
          std::string(kSchema) +
          "PRAGMA application_id = " + std::to_string(kApplicationId) +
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
    Rollback();
    return false;
  }
  return true;
}

void ProgramList::Rollback() {
  sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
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
  while ((rc = st.Step()) == SQLITE_ROW)
    groups->push_back({static_cast<Handle>(st.Int(0)), st.Text(1)});
  if (rc != SQLITE_DONE) {
    *err = Error("cannot read the groups");
    return false;
  }
  return true;
}

bool ProgramList::IsGroup(Handle handle, std::string* err) {
  Statement st(db_, "SELECT 1 FROM items WHERE handle = ? AND parent = 0");
  if (!st.ok()) {
    *err = Error("cannot read the groups");
    return false;
  }
  st.Bind(1, static_cast<int64_t>(handle));
  return st.Step() == SQLITE_ROW;
}

Status ProgramList::Entries(Handle group, std::vector<ProgramEntry>* entries,
                            std::string* err) {
  entries->clear();
  // One read transaction, so the group check and the list agree.
  if (sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) {
    *err = Error("cannot read the entries");
    return Status::kStoreError;
  }
  Status status = Status::kOk;
  if (!IsGroup(group, err)) {
    status = Status::kNotFound;
  } else {
    Statement st(db_,
                 "SELECT handle, title, executable, parameters, "
                 "startup_directory, category"
                 " FROM items WHERE parent = ? ORDER BY handle");
    st.Bind(1, static_cast<int64_t>(group));
    int rc = SQLITE_MISUSE;
    while (st.ok() && (rc = st.Step()) == SQLITE_ROW) {
      ProgramEntry e;
      e.handle = static_cast<Handle>(st.Int(0));
      e.group = group;
      e.program = {st.Text(1), st.Text(2), st.Text(3), st.Text(4),
                   static_cast<uint8_t>(st.Int(5))};
      entries->push_back(std::move(e));
    }
    if (!st.ok() || rc != SQLITE_DONE) {
      *err = Error("cannot read the entries");
      entries->clear();
      status = Status::kStoreError;
    }
  }
  Rollback();
  return status;
}

Handle ProgramList::FindGroup(const std::string& name, std::string* err) {
  Statement st(db_, "SELECT handle FROM items WHERE parent = 0 AND title = ?");
  if (!st.ok()) {
    *err = Error("cannot read the groups");
    return 0;
  }
  st.Bind(1, name);
  return st.Step() == SQLITE_ROW ? static_cast<Handle>(st.Int(0)) : 0;
}

Status ProgramList::CreateGroup(const std::string& name, Handle* group,
                                std::string* err) {
  *group = 0;
  if (name.empty()) return Status::kInvalid;
  if (!Begin(err)) return Status::kStoreError;
  Handle found = FindGroup(name, err);
  if (found == 0) {
    Statement st(db_, "INSERT INTO items(parent, title) VALUES(0, ?)");
    st.Bind(1, name);
    if (!st.ok() || st.Step() != SQLITE_DONE) {
      *err = Error("cannot add the group");
      Rollback();
      return Status::kStoreError;
    }
    found = static_cast<Handle>(sqlite3_last_insert_rowid(db_));
  }
  if (!Commit(err)) return Status::kStoreError;
  *group = found;
  return Status::kOk;
}

Status ProgramList::AddProgram(Handle group, const Program& program,
                               bool allow_same_title, Handle* entry,
                               std::string* err) {
  *entry = 0;
  if (program.title.empty()) return Status::kInvalid;
  if (!Begin(err)) return Status::kStoreError;
  if (!IsGroup(group, err)) {
    Rollback();
    return Status::kNotFound;
  }
  if (!allow_same_title) {
    Statement st(db_, "SELECT 1 FROM items WHERE parent = ? AND title = ?");
    st.Bind(1, static_cast<int64_t>(group));
    st.Bind(2, program.title);
    if (st.ok() && st.Step() == SQLITE_ROW) {
      Rollback();
      return Status::kTitleExists;
    }
  }
  Statement st(db_,
               "INSERT INTO items(title, executable, parameters, "
               "startup_directory, category, parent)"
               " VALUES(?, ?, ?, ?, ?, ?)");
  BindProgram(st, program);
  st.Bind(6, static_cast<int64_t>(group));
  if (!st.ok() || st.Step() != SQLITE_DONE) {
    *err = Error("cannot add the entry");
    Rollback();
    return Status::kStoreError;
  }
  Handle added = static_cast<Handle>(sqlite3_last_insert_rowid(db_));
  if (!Commit(err)) return Status::kStoreError;
  *entry = added;
  return Status::kOk;
}

Status ProgramList::ChangeProgram(Handle entry, const Program& program,
                                  std::string* err) {
  if (program.title.empty()) return Status::kInvalid;
  if (!Begin(err)) return Status::kStoreError;
  Statement st(db_,
               "UPDATE items SET title = ?, executable = ?, parameters = ?, "
               "startup_directory = ?,"
               " category = ? WHERE handle = ? AND parent <> 0");
  BindProgram(st, program);
  st.Bind(6, static_cast<int64_t>(entry));
  if (!st.ok() || st.Step() != SQLITE_DONE) {
    *err = Error("cannot change the entry");
    Rollback();
    return Status::kStoreError;
  }
  if (sqlite3_changes(db_) == 0) {
    Rollback();
    return Status::kNotFound;
  }
  return Commit(err) ? Status::kOk : Status::kStoreError;
}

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
  out->handle = entry;
  out->group = static_cast<Handle>(st.Int(0));
  out->program = {st.Text(1), st.Text(2), st.Text(3), st.Text(4),
                  static_cast<uint8_t>(st.Int(5))};
  return Status::kOk;
}

}  // namespace host::profile
