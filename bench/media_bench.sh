#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Times COPY of a whole medium against `cp -a` of the same tree from a
# directory, in the same run, warm cache: a full 1.44 MB floppy image made
# by ctlmkdisk (60 files, 1.39 MB) and a 600 MiB CD image made by
# genisoimage (600 files of 1 MiB in 6 directories).
# Usage: bench/media_bench.sh [BIN_DIR] [WORK_DIR] [RUNS]
set -euo pipefail
bin=$(realpath "${1:-build/bin}")
work=${2:-$(mktemp -d "${TMPDIR:-/tmp}/ctl-media-bench-XXXXXX")}
runs=${3:-10}
mkdir -p "$work"
work=$(realpath "$work")

control_file() {
  printf '%s\r\n' \
    'DEFINE DEST,C:\OUT' 'KEY' '{' 'CONTINUE,c' 'QUIT,q' '}' \
    'SCREEN COPYING,5,5' '{' 'Copying: $(CUR)' '}' \
    'PACKAGE BENCH,Copy the tree,9,DEST' '{' 'DISKS SET' '{' \
    'DISK 1,BENCH,,COPYING' '{' 'EXCEPT INSTALL.CTL' '}' '}' 'COPY SET' '}' \
    'PACKAGE QUIT,Leave,0,DEST' '{' 'EXIT' '}'
}

if [ ! -f "$work/media.done" ]; then
  rm -rf "$work/floppy" "$work/cd"
  mkdir -p "$work/floppy/SUB"
  for i in $(seq 1 40); do head -c $((30000 + i * 100)) /dev/urandom > "$work/floppy/F$i.DAT"; done
  for i in $(seq 1 19); do head -c 5000 /dev/urandom > "$work/floppy/SUB/G$i.TXT"; done
  control_file > "$work/floppy/INSTALL.CTL"
  "$bin/ctlmkdisk" -l BENCH "$work/floppy.img" "$work/floppy"
  head -c $((1 << 20)) /dev/urandom > "$work/block"
  for d in 1 2 3 4 5 6; do
    mkdir -p "$work/cd/D$d"
    for i in $(seq 1 100); do
      # Each file differs in its first bytes, so none is a copy of another.
      { printf '%08d' "$d$i"; tail -c +9 "$work/block"; } > "$work/cd/D$d/F$i.DAT"
    done
  done
  control_file > "$work/cd/INSTALL.CTL"
  genisoimage -quiet -V BENCH -o "$work/cd.iso" "$work/cd"
  touch "$work/media.done"
fi
printf 'ENTER F1\nENTER\nDOWN ENTER F1\n' > "$work/keys"

for medium in floppy cd; do
  image=$work/floppy.img
  [ "$medium" = cd ] && image=$work/cd.iso
  echo "== $medium: $(du -sh --apparent-size "$work/$medium" | cut -f1) in $(find "$work/$medium" -type f | wc -l) files"
  hyperfine -N --warmup 1 --runs "$runs" \
    --prepare "rm -rf $work/c/OUT $work/cp-out" \
    -n "cp -a" "cp -a $work/$medium $work/cp-out" \
    -n "ctlinstall COPY" \
    "$bin/ctlinstall --keys $work/keys --no-pause --drive A:=$image --drive C:=$work/c --profile $work/profile.db"
  diff -r -q -x INSTALL.CTL "$work/$medium" "$work/c/OUT" >/dev/null ||
    echo "WARNING: the installed tree differs"
done
echo "targets: COPY within 1.5x cp -a for both media"
echo "work directory: $work (delete it when done)"
