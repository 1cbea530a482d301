#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The control-file guide: docs/control-file.md is the Markdown form of
# docs/man/install.ctl.5.scd as it stands, and the guide's closing example
# installs its product when run by the built installer.
# Usage: control_file_doc_test.sh SOURCE_DIR BIN_DIR
set -euo pipefail
src=$1
bin=$2
page=$src/docs/man/install.ctl.5.scd
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

"$src/scripts/scd-to-markdown.sh" "$page" >"$work/control-file.md"
diff -u "$src/docs/control-file.md" "$work/control-file.md" >&2 ||
  fail "docs/control-file.md is stale: run scripts/scd-to-markdown.sh $page > docs/control-file.md"

# The last literal block of the EXAMPLE section, with the page's escapes
# undone, is the control file of a one-disk product labelled HELLO.
mkdir -p "$work/a" "$work/c"
awk '/^# EXAMPLE/ { on = 1 } on && /^```/ { n++; next } on && n == 1 { print }' "$page" |
  sed 's/\\\\/\\/g' >"$work/a/INSTALL.CTL"
grep -q '^PACKAGE QUIT' "$work/a/INSTALL.CTL" || fail "no example found in $page"
echo "hello" >"$work/a/HELLO.EXE"
cat >"$work/keys" <<'KEYS'
ENTER F1      # mark "Hello program" and run it
ENTER ENTER   # accept C:\HELLO and confirm it
ENTER         # the disk is in
ENTER F1      # the program is done: the cursor is on "Leave Setup"
KEYS
status=0
# The run's manifest goes below the work directory, not into a real home.
(cd "$work" && HOME=$work XDG_STATE_HOME=$work/state "$bin/ctlinstall" --drive A:=a@HELLO --drive C:=c --keys keys \
  --screens screens --no-pause --profile profile.db) >"$work/err" 2>&1 || status=$?
[ "$status" -eq 0 ] || fail "the example ended with $status: $(cat "$work/err")"
[ -f "$work/c/HELLO/HELLO.EXE" ] || fail "the example did not copy HELLO.EXE"
[ ! -e "$work/c/HELLO/INSTALL.CTL" ] || fail "EXCEPT INSTALL.CTL did not keep the control file back"
echo "control-file guide: ok"
