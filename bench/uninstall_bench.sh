#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Times `ctlinstall --uninstall` of an installation of 50,000 small files
# (100 to 400 bytes in 50 directories) against `rm -rf` of the same tree, in
# paired rounds: each round puts the installed tree back (outside the timing,
# then `sync`), times one, puts it back, times the other. Prints the median
# times, the median of the rounds' ratios and the undo's peak resident memory.
# Usage: bench/uninstall_bench.sh [INSTALL_BINARY] [WORK_DIR] [RUNS] [FILES]
set -euo pipefail
install_bin=$(realpath "${1:-build/bin/ctlinstall}")
work=${2:-$(mktemp -d "${TMPDIR:-/tmp}/ctl-uninstall-bench-XXXXXX")}
runs=${3:-5}
files=${4:-50000}
mkdir -p "$work"
work=$(realpath "$work")
tree=$work/tree

if [ ! -f "$work/tree-$files.done" ]; then
  echo "== generating $files files in $tree"
  rm -rf "$tree" "$work"/tree-*.done
  mkdir -p "$tree"
  for d in $(seq 0 49); do mkdir "$tree/D$(printf %02d "$d")"; done
  awk -v n="$files" 'BEGIN { for (i = 0; i < n; i++) printf "%d %d\n", i, 100 + (i * 7) % 301 }' |
    while read -r i size; do
      head -c "$size" /dev/zero > "$tree/D$(printf %02d $((i % 50)))/F$(printf %04d $((i / 50))).DAT"
    done
  printf '%s\r\n' \
    'DEFINE DEST,C:\OUT' 'KEY' '{' 'CONTINUE,c' 'QUIT,q' '}' \
    'SCREEN COPYING,5,5' '{' 'Copying: $(CUR)' '}' \
    'PACKAGE BENCH,Copy the tree,9,DEST' '{' 'DISKS SET' '{' \
    'DISK 1,BENCH,,COPYING' '{' 'EXCEPT INSTALL.CTL' '}' '}' 'COPY SET' '}' \
    'PACKAGE QUIT,Leave,0,DEST' '{' 'EXIT' '}' > "$tree/INSTALL.CTL"
  touch "$work/tree-$files.done"
fi

# One installation, recorded; its tree is kept aside to be put back.
echo "== $(date -u '+%F %H:%M') UTC, load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "== installing"
rm -rf "$work/c" "$work/state" "$work/installed"
mkdir -p "$work/c"
printf 'ENTER F1\nENTER\nDOWN ENTER F1\n' > "$work/keys"
XDG_STATE_HOME=$work/state "$install_bin" --keys "$work/keys" --no-pause \
  --drive "A:=$tree@BENCH" --drive "C:=$work/c" --profile "$work/profile.db" >/dev/null
manifest=$(ls "$work"/state/ctlinstall/installs/*/manifest.json)
echo "manifest: $(du -k "$manifest" | cut -f1) KiB, $(find "$work/c/OUT" -type f | wc -l) files"
cp -a "$work/c/OUT" "$work/installed"

put_back() {
  rm -rf "$work/c/OUT"
  cp -a "$work/installed" "$work/c/OUT"
  # An undoing marks its record undone; the next round undoes it again.
  rm -f "$(dirname "$manifest")/undone.json"
  sync
}

# Runs a command; prints "seconds peak_kib".
timed() {
  local start end
  start=$(date +%s.%N)
  /usr/bin/time -f "%M" -o "$work/rss" "$@" >/dev/null
  end=$(date +%s.%N)
  echo "$(echo "$end - $start" | bc) $(cat "$work/rss")"
}

median() { sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

: > "$work/undo.times"
: > "$work/rm.times"
: > "$work/ratios"
# One warm-up pair, then the measured pairs; the order alternates.
for round in $(seq 0 "$runs"); do
  for what in $([ $((round % 2)) -eq 0 ] && echo "undo rm" || echo "rm undo"); do
    put_back
    case $what in
      undo) r=$(timed "$install_bin" --uninstall "$manifest") ;;
      rm) r=$(timed rm -rf "$work/c/OUT") ;;
    esac
    [ -d "$work/c/OUT" ] && echo "WARNING: $what left $work/c/OUT"
    eval "$what=\$r"
  done
  [ "$round" -eq 0 ] && continue
  echo "$undo" >> "$work/undo.times"
  echo "$rm" >> "$work/rm.times"
  echo "${undo%% *} / ${rm%% *}" | bc -l >> "$work/ratios"
done
u=$(cut -d' ' -f1 "$work/undo.times" | median)
r=$(cut -d' ' -f1 "$work/rm.times" | median)
printf 'median of %d pairs: --uninstall %.3f s, rm -rf %.3f s, ratio %.2f\n' \
  "$runs" "$u" "$r" "$(median < "$work/ratios")"
echo "peak RSS of --uninstall: $(cut -d' ' -f2 "$work/undo.times" | sort -n | tail -1) KiB (largest of the runs)"
printf 'ratios of the rounds: %.2f to %.2f\n' "$(sort -g "$work/ratios" | head -1)" \
  "$(sort -g "$work/ratios" | tail -1)"
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "targets: --uninstall within 1.20x rm -rf, peak RSS under 16384 KiB"
