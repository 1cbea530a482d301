// SPDX-License-Identifier: GPL-3.0-or-later
// Internal interface between the control file reader and the command
// parsers: the line source, the brace-block readers and one parser per
// command keyword.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "host/drives/file_system.h"
#include "host/textfile/textfile.h"
#include "install/script/model.h"
#include "install/script/read_observer.h"

namespace install::script {

/// The control file as a sequence of lines of at most kMaxLine characters.
class LineSource {
 public:
  /// `observer`, when given, hears of cut lines and of what the block
  /// readers drop.
  explicit LineSource(std::unique_ptr<host::drives::File> file,
                      ReadObserver* observer = nullptr);
  /// Reads the next line into *line, a view valid until the next read: at
  /// most 127 characters, without the line feed. A longer physical line
  /// comes as several lines. A NUL byte ends the line's text; the rest of
  /// that piece is dropped. False at the end of the file.
  bool Next(std::string_view* line);
  /// Whether the line that Next gave last holds "{" and "}".
  bool opens() const { return opens_; }
  bool closes() const { return closes_; }
  /// True once reading the file failed (Next then reports the end).
  bool failed() const { return reader_.failed(); }
  /// The physical line (from 1) that the line Next gave last belongs to.
  int line() const { return line_; }
  /// Reports to the observer, if there is one, about the current line.
  void Notify(ReadNotice notice, std::string_view text) const {
    if (observer_) observer_->Notice(notice, line_, text);
  }
  void Made(const void* record) const {
    if (observer_) observer_->Made(record, line_);
  }
  void Unresolved(NameKind kind, std::string_view name) const {
    if (observer_ && !name.empty()) observer_->Unresolved(kind, line_, name);
  }

 private:
  host::textfile::TextReader reader_;
  ReadObserver* observer_;
  bool opens_ = false;
  bool closes_ = false;
  int line_ = 0;
  bool line_ended_ = true;  ///< The last piece ended its physical line.
};

/// Reads lines until one contains "{" (0: the block is open) or until a line
/// containing "}" or the end of the file (1: there is no block). Lines with
/// neither brace are skipped.
int FindBlockStart(LineSource& file, std::string_view* buffer);

/// Reads one block line into *buffer and returns 1;
/// returns 0 when the line contains "}" (it ends the block and is dropped)
/// or the file has ended. The line is valid until the next read.
int ReadBlockLine(LineSource& file, std::string_view* buffer);

/// The lookups of the parsers: the first definition, screen and package of
/// each name among those read so far, in the model's own lists.
class NameIndex {
 public:
  explicit NameIndex(const Script* script) : script_(script) {}
  /// Lookups that find nothing for a non-empty name are reported to the
  /// observer of `file` from then on.
  void ReportMissesOf(const LineSource* file) { file_ = file; }
  Definition* FindDefinition(std::string_view name) const {
    return Reported(FindNamed(script_->definitions, name),
                    NameKind::kDefinition, name);
  }
  /// None for the empty name.
  Screen* FindScreen(std::string_view name) const {
    return Reported(IsScreen(name), NameKind::kScreen, name);
  }
  /// FindScreen without reporting a miss: for testing whether a word is a
  /// screen's name.
  Screen* IsScreen(std::string_view name) const {
    return name.empty() ? nullptr : FindNamed(script_->screens, name);
  }
  Package* FindPackage(std::string_view name) const {
    return Reported(FindNamed(script_->packages, name), NameKind::kPackage,
                    name);
  }

 private:
  template <typename T>
  T* Reported(T* found, NameKind kind, std::string_view name) const {
    if (!found && file_) file_->Unresolved(kind, name);
    return found;
  }
  const Script* script_;
  const LineSource* file_ = nullptr;
};

/// What every command parser may need besides its argument text.
struct ParseContext {
  Script* script;          ///< The model read so far.
  LineSource* file;        ///< The control file, for commands with blocks.
  Package* package;        ///< The package whose body is being read.
  const NameIndex* names;  ///< Lookups among what was read so far.
};

// Each parser receives the argument text that the keyword lookup left and
// the Command it fills (its code already set). The text is a view into the
// line buffer: a parser with a block of its own is done with it before it
// reads the first line of the block.
void ParseSpawn(const ParseContext& context, std::string_view text,
                Command* command);
void ParseAddMenu(const ParseContext& context, std::string_view text,
                  Command* command);

void ParseDisks(const ParseContext& context, std::string_view text,
                DiskSet* set);
void ParseCopy(const ParseContext& context, std::string_view text,
               Command* command);
void ParseAssemble(const ParseContext& context, std::string_view text,
                   Command* command);
void ParseDelete(const ParseContext& context, std::string_view text,
                 Command* command);
void ParseRename(const ParseContext& context, std::string_view text,
                 Command* command);
void ParseMkdir(const ParseContext& context, std::string_view text,
                Command* command);
void ParseFileTest(const ParseContext& context, std::string_view text,
                   Command* command);
void ParseMissingFile(const ParseContext& context, std::string_view text,
                      Command* command);
void ParseChkdir(const ParseContext& context, std::string_view text,
                 Command* command);

void ParseSelect(const ParseContext& context, std::string_view text,
                 Command* command);
void ParseIniMenu(const ParseContext& context, std::string_view text,
                  Command* command);
void ParseSelPkg(const ParseContext& context, std::string_view text,
                 Command* command);
void ParseSleep(const ParseContext& context, std::string_view text,
                Command* command);

void ParseDir(const ParseContext& context, std::string_view text,
              Command* command);
void ParseGetDrive(const ParseContext& context, std::string_view text,
                   Command* command);
void ParseSetDir(const ParseContext& context, std::string_view text,
                 Command* command);

void ParseWinIni(const ParseContext& context, std::string_view text,
                 Command* command);
void ParseAutoexec(const ParseContext& context, std::string_view text,
                   Command* command);
void ParseConfig(const ParseContext& context, std::string_view text,
                 Command* command);

/// Reads the lines of an entry block (WINUPDATE, WINDELETE) after the block
/// has been opened: each line split at its first comma into key and value.
IniEntry* ReadIniEntries(const ParseContext& context);

/// Splits key and line text of a SELECT or INIMENU line from `position`
/// (just after the field before the key) into a new IniEntry.
IniEntry* MenuEntry(const ParseContext& context, std::string_view line,
                    size_t position);

}  // namespace install::script
