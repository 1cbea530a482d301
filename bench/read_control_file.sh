#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Times the control file reader on a control file of real size (LINES lines,
# 2,000 by default) in one hyperfine run against two peers on the same file:
#   - ctlinstall headless from its start to its first screen (PRE draws a
#     screen and waits for a key; the keys file is empty, so it ends there),
#   - ctlread_bench, which only reads the file into the model,
#   - cat FILE and wc -l FILE.
# It prints the ratios of the mean times to cat, then the peak resident memory
# of both programs.
# Usage: bench/read_control_file.sh BUILD_DIR [LINES]
#        (BUILD_DIR configured with -DCTL_BENCH=ON)
set -eu
build=${1:?usage: read_control_file.sh BUILD_DIR [LINES]}
target=${2:-2000}
bench=$build/bin/ctlread_bench
install=$build/bin/ctlinstall
for program in "$bench" "$install"; do
  [ -x "$program" ] || { echo "build ctlread_bench and ctlinstall first" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/a" "$work/c" "$work/xdg"
file=$work/a/install.ctl
: > "$work/keys.txt"

# A product of real size: definitions, a KEY block, screens of a dozen text
# lines, then packages with DISKS blocks, menus, file and configuration
# commands; PRE shows the first screen and waits for a key. CR LF line ends.
awk -v target="$target" 'BEGIN {
  ORS = "\r\n"; n = 0
  for (i = 0; i < 20; i++) { print "DEFINE DIR" i ",C:\\PRODUCT\\PART" i; n++ }
  print "KEY"; print "{"; print "CONTINUE,c"; print "QUIT,q"; print "UPDATE,u";
  print "NOUPDATE,n"; print "CHANGE_DIR,d"; print "}"; n += 8
  screens = int(target / 50); if (screens < 8) screens = 8
  for (s = 0; s < screens; s++) {
    print "SCREEN SCR" s ",2,4"; print "{"; n += 2
    for (l = 0; l < 12; l++) { print "   Line " l " of screen " s ": please insert $(DISK) into drive $(DRIVE) $(CUR)"; n++ }
    print "}"; n++
  }
  print "PRE"; print "{"; print "  CLS"; print "  SCR0"; print "  OK"; print "}"; n += 6
  p = 0
  while (n + 39 <= target) {
    print "# package " p; print "PACKAGE PKG" p ",Component number " p ",5,DIR" (p % 20); print "{"
    print "  DIR DIR" (p % 20) ",SCR1,SCR2"
    print "  DISKS SET" p; print "  {"
    for (d = 0; d < 3; d++) print "    Disk " d ",LABEL" d ",SCR" d ",SCR" (d + 3)
    print "    {"; print "      EXCEPT README.TXT"; print "      DIRMAKE SUB"; print "    }"
    print "  }"
    print "  SELECT SET" p; print "  {"
    for (i = 0; i < 5; i++) print "    FILE" i ".EXE+FILE" i ".HLP,Program " i ",Disk " (i % 3) ",[programs],prog" i "=FILE" i ".EXE"
    print "  }"
    print "  COPY SET" p
    print "  ASSEMBLE BIG" p ".DAT"; print "  {"; print "    BIG.001"; print "    BIG.002"; print "  }"
    print "  SCR7"
    print "  WINUPDATE DIR0,SCR3,SCR4,SET" p; print "  {"; print "    [fonts],Arial=ARIAL.FON"; print "  }"
    print "  MKDIR DIR" (p % 20) ",DATA,H"
    print "  RENAME DIR" (p % 20) ",OLD.CFG,NEW.CFG"
    print "  CHKDIR DIR" (p % 20) ",SCR5,2000000"
    print "  SPAWN $(DIR0)\\progent.exe,-gGroup,-pProgram " p ",-e$(DIR1)\\app.exe"
    print "  SLEEP 2"
    print "}"
    n += 39; p++
  }
}' > "$file"

lines=$(wc -l < "$file")
bytes=$(wc -c < "$file")
echo "control file: $lines lines, $bytes bytes"
"$bench" "$file"

# The installer's own environment, as the tests give it: nothing of the
# host's XDG directories is touched.
run_install="env XDG_DATA_HOME=$work/xdg XDG_CONFIG_HOME=$work/xdg XDG_RUNTIME_DIR=$work \
$install --keys $work/keys.txt --screens /dev/null --no-pause \
--drive A:=$work/a --drive C:=$work/c --profile $work/c/profile.db"
# It ends with exit code 2 ("no more keys") at the first screen, as intended.
$run_install > /dev/null 2>&1 || [ $? -eq 2 ] || { echo "ctlinstall failed" >&2; exit 1; }

if command -v hyperfine > /dev/null; then
  hyperfine --warmup 10 --runs 200 -N -i --export-json "$work/times.json" \
    "cat $file" "wc -l $file" "$bench $file" "$run_install" > "$work/hyperfine.txt"
  cat "$work/hyperfine.txt"
  python3 - "$work/times.json" <<'PY' 2>/dev/null || true
import json, sys
r = json.load(open(sys.argv[1]))["results"]
cat, wc, read, start = (x["mean"] for x in r)
print(f"wc -l / cat: {wc / cat:.2f}")
print(f"ctlread_bench / cat: {read / cat:.2f}")
print(f"ctlinstall to its first screen / cat: {start / cat:.2f}")
PY
fi

echo "peak RSS, KiB: ctlread_bench $(/usr/bin/time -f %M "$bench" "$file" 2>&1 >/dev/null | tail -1)," \
  "ctlinstall $(/usr/bin/time -f %M $run_install 2>&1 >/dev/null | tail -1)"
