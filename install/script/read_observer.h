// SPDX-License-Identifier: GPL-3.0-or-later
// What the control file reader can tell an interested caller about the
// lines it reads: which record each line made, and every line it skipped,
// cut or read as nothing. The installer passes no observer; the authoring
// tools use one to point at the lines that would do nothing.
#pragma once

#include <string_view>

namespace install::script {

/// Lines that the reader takes in silently without them doing what they
/// seem to ask.
enum class ReadNotice {
  kLongLine,         ///< Over 127 characters: the rest is read as a new line.
  kStrayLine,        ///< Text outside any section.
  kShortHeader,      ///< A PACKAGE header with fewer than four fields.
  kNoBlock,          ///< A brace block was expected and none came.
  kSkippedLine,      ///< Skipped while looking for the opening brace.
  kTextBesideBrace,  ///< Text on a line holding a brace, dropped with it.
  kOpenBlock,        ///< The file ended inside a block.
  kUnknownCommand,   ///< A package-body line that is no command and no
                     ///< screen read so far.
  kShortDiskLine,    ///< A DISKS line with fewer than three fields.
  kStraySubBlock,    ///< A disk sub-block with no disk line before it.
  kIgnoredSubLine,   ///< A sub-block line that is no EXCEPT, DIRMAKE or "#".
};

/// What kind of record a name was looked up as.
enum class NameKind { kDefinition, kScreen, kPackage, kDiskSet, kDisk };

/// Receives what the reader reports; every call has a default that ignores
/// it. Line numbers count the physical lines of the file from 1.
class ReadObserver {
 public:
  virtual ~ReadObserver() = default;
  /// `record` (a Definition, KeyBinding, Screen, Package, Command, DiskSet,
  /// SourceDisk, ExceptEntry, SelectItem or AssemblePiece) was made from the
  /// line. A section, DISKS or a command with a block reports its first line.
  virtual void Made(const void* record, int line) {
    (void)record;
    (void)line;
  }
  /// A line read as nothing, or only in part; `text` is the line's text.
  virtual void Notice(ReadNotice notice, int line, std::string_view text) {
    (void)notice;
    (void)line;
    (void)text;
  }
  /// A non-empty name on the line matched nothing read so far, so the
  /// reference it makes is none.
  virtual void Unresolved(NameKind kind, int line, std::string_view name) {
    (void)kind;
    (void)line;
    (void)name;
  }
};

}  // namespace install::script
