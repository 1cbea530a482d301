#!/bin/sh
# Times ctlread_bench on a generated 100,000-line control file against wc -l
# on the same file, and reports the peak resident memory against the file size.
# Usage: bench/read_control_file.sh BUILD_DIR   (configured with -DCTL_BENCH=ON)
set -eu
build=${1:?usage: read_control_file.sh BUILD_DIR}
bench=$build/bin/ctlread_bench
[ -x "$bench" ] || { echo "build ctlread_bench first" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
file=$work/install.ctl

# A realistic mix: definitions, a KEY block, screens with text lines, and
# packages with DISKS blocks, menus, file and configuration commands.
awk -v target=100000 'BEGIN {
  ORS = "\r\n"; n = 0
  for (i = 0; i < 60; i++) { print "DEFINE DIR" i ",C:\\PRODUCT\\PART" i; n++ }
  print "KEY"; print "{"; print "CONTINUE,c"; print "QUIT,q"; print "UPDATE,u";
  print "NOUPDATE,n"; print "CHANGE_DIR,d"; print "}"; n += 8
  for (s = 0; s < 300; s++) {
    print "SCREEN SCR" s ",2,4"; print "{"; n += 2
    for (l = 0; l < 12; l++) { print "   Line " l " of screen " s ": please insert $(DISK) into drive $(DRIVE) $(CUR)"; n++ }
    print "}"; n++
  }
  p = 0
  while (n < target) {
    print "# package " p; print "PACKAGE PKG" p ",Component number " p ",5,DIR" (p % 60); print "{"
    print "  DIR DIR" (p % 60) ",SCR1,SCR2"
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
    print "  MKDIR DIR" (p % 60) ",DATA,H"
    print "  RENAME DIR" (p % 60) ",OLD.CFG,NEW.CFG"
    print "  CHKDIR DIR" (p % 60) ",SCR5,2000000"
    print "  SPAWN $(DIR0)\\progent.exe,-gGroup,-pProgram " p ",-e$(DIR1)\\app.exe"
    print "  SLEEP 2"
    print "}"
    n += 39; p++
  }
  print "PRE"; print "{"; print "  CLS"; print "  SCR0"; print "  OK"; print "}"
}' > "$file"

lines=$(wc -l < "$file")
bytes=$(wc -c < "$file")
echo "control file: $lines lines, $bytes bytes"
"$bench" "$file"

if command -v hyperfine > /dev/null; then
  hyperfine --warmup 5 --runs 50 -N --export-json "$work/times.json" \
    "wc -l $file" "$bench $file" > "$work/hyperfine.txt"
  cat "$work/hyperfine.txt"
  python3 - "$work/times.json" <<'PY' 2>/dev/null || true
import json, sys
r = json.load(open(sys.argv[1]))["results"]
wc, ours = r[0]["mean"], r[1]["mean"]
print(f"time ratio ctlread_bench / wc -l: {ours / wc:.2f} (goal <= 5)")
PY
fi

rss_kib=$(/usr/bin/time -f %M "$bench" "$file" 2>&1 >/dev/null | tail -1)
limit_kib=$(( bytes * 4 / 1024 + 4096 ))
echo "peak RSS: $rss_kib KiB; goal <= 4 x file + 4 MiB = $limit_kib KiB"
