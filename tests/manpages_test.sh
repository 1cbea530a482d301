#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The manual pages as a reader sees them: each built page rendered by man,
# with no markup left over as text, the lines below shown as written (every
# backslash kept), and ctlinstall(1) pointing to every other page. The
# sources are checked for the one thing scdoc drops without a word: a single
# backslash inside a literal block.
# Usage: manpages_test.sh SOURCE_DIR BUILD_MAN_DIR
set -euo pipefail
src=$1/docs/man
built=$2
fail=0
problem() {
  echo "FAIL: $*" >&2
  fail=1
}
render() { MANWIDTH=80 LC_ALL=C.UTF-8 man -l -P cat "$1" 2>&1; }

# page|text that its rendering must hold on one line
expected=(
  "progent.1|progent [--profile FILE] -gGROUP -pTITLE -eDOSPATH"
  "progent.1|progent -gApplications -pEditor '-eC:\\EDIT\\EDIT.EXE'"
  "progent.1|SPAWN PROGENT.EXE,-gApplications,-pSample,-e\$(APPDIR)\\SAMPLE.EXE"
  "ctlinstall.1|ImageDisk floppy images (.IMD) and ISO 9660"
  "ctlinstall.1|--drive C:=./target 'C:\\WINDOWS'"
  "ctlinstall.1|written once the file is closed"
  "ctlcheck.1|ASSEMBLE piece C:\\SAMPLE\\BIGDATA.003 is not installed"
  "ctlextract.1|BASE  SAMPLE1  A:\\SAMPLE.EX_  C:\\SAMPLE\\SAMPLE.EXE"
  "install.ctl.5|[extensions],smp=C:\\SAMPLE\\SAMPLE.EXE ^.smp"
  "proglist.1|executable:        C:\\SAMPLE\\SAMPLE.EXE"
  "proglist.1|not made yet"
)
for row in "${expected[@]}"; do
  page=${row%%|*}
  text=${row#*|}
  render "$built/$page" | grep -qF -- "$text" || problem "$page does not show: $text"
done

pages=()
for f in "$built"/*.[0-9]; do
  page=$(basename "$f")
  pages+=("$page")
  out=$(render "$f")
  # An underline or bold scdoc did not take shows as _WORD_ or *WORD*.
  left=$(grep -nE '_[A-Za-z][A-Za-z0-9]*_([^A-Za-z0-9]|$)|\*[A-Za-z-][^ *]*\*' <<<"$out" || true)
  [ -z "$left" ] || problem "$page shows markup as text:"$'\n'"$left"
  grep -q . <<<"$out" || problem "$page renders as nothing"
done

# ctlinstall(1) leads to every other page.
see_also=$(render "$built/ctlinstall.1" | sed -n '/^SEE ALSO/,$p')
for page in "${pages[@]}"; do
  [ "$page" = ctlinstall.1 ] && continue
  name=${page%.*}
  grep -qF "$name(${page##*.})" <<<"$see_also" || problem "ctlinstall(1) SEE ALSO does not name $name"
done

# In a literal block scdoc takes a backslash as an escape of the character
# after it, so a backslash that is to show is written twice.
for f in "$src"/*.scd; do
  lone=$(awk '/^```/ { literal = !literal; next }
    literal { s = $0; gsub(/\\\\/, "", s); if (index(s, "\\")) print FILENAME ":" NR ": " $0 }' "$f")
  [ -z "$lone" ] || problem "a single backslash in a literal block is dropped:"$'\n'"$lone"
done

[ "$fail" -eq 0 ] && echo "manual pages: ${#pages[@]} rendered, ok"
exit "$fail"
