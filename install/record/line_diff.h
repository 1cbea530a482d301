// SPDX-License-Identifier: GPL-3.0-or-later
// Line edits between two versions of a text file, and taking them back, for
// recording and undoing changes to the system files line by line.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "install/record/value.h"

namespace install::record {

/// One run of changed lines: at line `at` (0-based, in the old text) the
/// lines `removed` were replaced by `added` (either may be empty).
struct LineEdit {
  size_t at = 0;                     ///< First line of the run in the old text.
  std::vector<std::string> removed;  ///< Lines of the old text.
  std::vector<std::string> added;    ///< Lines of the new text.
  std::string section;  ///< The "[section]" line above the run, if any.
  std::optional<std::string> before;  ///< The line above the run, unless it
                                      ///< starts the file.
  std::optional<std::string> after;   ///< The line below the run in the new
                                      ///< text, unless it ends the file.
};

/// The "[section]" line (without its line end) of the section an edit's
/// lines belong to: the first line of the run when it is itself one (a
/// section added or removed), else the section above the run; "" for none.
std::string SectionOf(const LineEdit& edit);

/// Splits a text into lines, each keeping its line end ("a\r\n"); a last
/// line without one is kept as it is.
std::vector<std::string> SplitLines(const std::string& text);

/// The edits that turn old_text into new_text, in order: a longest common
/// subsequence of whole lines, so that lines kept are never reported. Texts
/// too long to compare line by line (over 1,500 differing lines each) give one
/// edit of everything that differs between the first and last lines they share.
std::vector<LineEdit> DiffLines(const std::string& old_text,
                                const std::string& new_text);

/// Takes edits back in `text` (a later version of the new text), last edit
/// first. An edit is taken back when its added lines, with the lines around
/// them, still stand where the edit put them, or stand so exactly once
/// elsewhere (lines added or removed by hand above them move them): they are
/// replaced by the removed lines. An edit whose lines were changed since is
/// left alone and its index put in *skipped. Returns the text with the edits
/// taken back; the new text itself comes back as the old text byte for
/// byte.
std::string UndoEdits(const std::string& text,
                      const std::vector<LineEdit>& edits,
                      std::vector<size_t>* skipped);

/// Makes edits in old_text, the text they were made from: the new text.
/// False when old_text does not hold each edit's removed lines at its line.
bool ApplyEdits(const std::string& old_text, const std::vector<LineEdit>& edits,
                std::string* new_text);

/// The edits as the manifest keeps them: an array of objects with "at",
/// "removed", "added", "section" and, where known, "before" and "after".
Json EditsToJson(const std::vector<LineEdit>& edits);
/// The edits of such an array; members that are missing or of another kind
/// read as empty.
std::vector<LineEdit> EditsFromJson(const Json& edits);

}  // namespace install::record
