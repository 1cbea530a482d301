#!/usr/bin/env bash
# Times COPY of one big file (2000 MiB of random bytes: a FAT16 volume holds
# at most about 2 GiB) from a directory medium and from a FAT16 image, against
# `cp -a` of the same tree from the directory and `mcopy -s` out of the image,
# in one hyperfine run (warm cache, one disk), then ctlinstall's peak memory.
# Every run starts with no output left and nothing waiting to be written
# (the outputs are removed and `sync` runs outside the timing): otherwise a
# run pays for writing back the 2000 MiB of the run before it.
# Needs about 10 GB of free disk while it runs; everything it made is deleted
# at the end unless KEEP=1.
# Usage: bench/bigfile_bench.sh [INSTALL_BINARY] [WORK_DIR] [RUNS]
set -euo pipefail
install_bin=$(realpath "${1:-build/bin/ctlinstall}")
work=${2:-$(mktemp -d "${TMPDIR:-/tmp}/ctl-bigfile-bench-XXXXXX")}
runs=${3:-5}
export MTOOLS_SKIP_CHECK=1
mkdir -p "$work"
work=$(realpath "$work")
tree=$work/tree
[ "${KEEP:-0}" = 1 ] || trap 'rm -rf "$work"' EXIT

if [ ! -f "$work/tree.done" ]; then
  rm -rf "$tree" "$work/tree.img"
  mkdir -p "$tree"
  head -c $((2000 << 20)) /dev/urandom > "$tree/BIG.DAT"
  printf '%s\r\n' \
    'DEFINE DEST,C:\OUT' 'KEY' '{' 'CONTINUE,c' 'QUIT,q' '}' \
    'SCREEN COPYING,5,5' '{' 'Copying: $(CUR)' '}' \
    'PACKAGE BENCH,Copy the tree,9,DEST' '{' 'DISKS SET' '{' \
    'DISK 1,BENCH,,COPYING' '{' 'EXCEPT INSTALL.CTL' '}' '}' 'COPY SET' '}' \
    'PACKAGE QUIT,Leave,0,DEST' '{' 'EXIT' '}' > "$tree/INSTALL.CTL"
  # 32 KiB clusters, just under the 65,525 clusters of FAT16.
  mkfs.fat -F 16 -s 64 -n BENCH -C "$work/tree.img" 2090000 >/dev/null
  mcopy -s -i "$work/tree.img" "$tree"/* ::
  touch "$work/tree.done"
fi
printf 'ENTER F1\nENTER\nDOWN ENTER F1\n' > "$work/keys"
mkdir -p "$work/c"
run="$install_bin --keys $work/keys --no-pause --drive C:=$work/c --profile $work/profile.db"

hyperfine -N --warmup 1 --runs "$runs" \
  --prepare "rm -rf $work/c/OUT $work/cp-out $work/mcopy-out; sync" \
  -n "cp -a" "cp -a $tree $work/cp-out" \
  -n "mcopy -s" "mcopy -s -n -i $work/tree.img :: $work/mcopy-out" \
  -n "COPY, directory" "$run --drive A:=$tree@BENCH" \
  -n "COPY, FAT16 image" "$run --drive A:=$work/tree.img"
cmp "$tree/BIG.DAT" "$work/c/OUT/BIG.DAT" || echo "WARNING: the copy differs"
rm -rf "$work/c/OUT" "$work/cp-out" "$work/mcopy-out"
for medium in "$tree@BENCH" "$work/tree.img"; do
  /usr/bin/time -f "peak RSS of COPY from ${medium##*/}: %M KiB" \
    $run --drive "A:=$medium" >/dev/null
  rm -rf "$work/c/OUT"
done
echo "targets: both COPY runs within 1.10x cp -a, the image faster than mcopy -s;"
echo "peak RSS under 16384 KiB"
