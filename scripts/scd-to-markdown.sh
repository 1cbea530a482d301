#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Turns a manual page written for scdoc into Markdown, for the copy of a page
# kept under docs/: headings, bold and underlined words, lists, term lists
# and literal blocks, as the pages of docs/man use them.
# Usage: scripts/scd-to-markdown.sh PAGE.scd > PAGE.md
set -eu
LC_ALL=C awk '
# Inline markup outside literal blocks: \\ \* \_ are escapes, *x* is bold,
# _x_ at word boundaries is emphasis; an underscore inside a word stays.
function inline(s,    out, c, n, i, before, after) {
  out = ""; n = length(s)
  for (i = 1; i <= n; i++) {
    c = substr(s, i, 1)
    if (c == "\\" && i < n) {
      after = substr(s, i + 1, 1)
      out = out (after == "*" || after == "_" ? "\\" after : after)
      i++
    } else if (c == "*") {
      out = out "**"
    } else if (c == "_") {
      before = i > 1 ? substr(s, i - 1, 1) : " "
      after = i < n ? substr(s, i + 1, 1) : " "
      out = out (before ~ /[A-Za-z0-9]/ && after ~ /[A-Za-z0-9]/ ? "_" : "*")
    } else {
      out = out c
    }
  }
  # A forced line break (++ at the end) becomes a Markdown hard break.
  if (out ~ /\+\+$/) out = substr(out, 1, length(out) - 2) "\\"
  return out
}
{ line[NR] = $0 }
END {
  print "<!-- Made from docs/man/" FILENAME_BASE " by scripts/scd-to-markdown.sh: edit that page, not this file. -->"
  print ""
  print "# " line[1]
  literal = 0
  for (i = 2; i <= NR; i++) {
    s = line[i]
    if (s ~ /^```/) { literal = !literal; print s; continue }
    if (literal) { gsub(/\\\\/, "\\", s); print s; continue }
    if (s ~ /^## /) { print "### " inline(substr(s, 4)); continue }
    if (s ~ /^# /) { print "## " inline(substr(s, 3)); continue }
    if (s ~ /^\t/) { sub(/^\t+/, "", s); print "  " inline(s); continue }
    # A term line, followed by its indented body, becomes a list item.
    if (s != "" && i < NR && line[i + 1] ~ /^\t/) {
      print "- " inline(s) "\\"
      continue
    }
    print inline(s)
  }
}
' FILENAME_BASE="$(basename "$1")" "$1"
