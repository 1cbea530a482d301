#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Times COPY of one big file (2000 MiB of random bytes: a FAT16 volume holds
# at most about 2 GiB) from a directory medium and from a FAT16 image, against
# `cp -a` of the same tree from the directory and `mcopy -s` out of the image,
# in paired rounds (warm cache, one disk): medians of the times and of each
# round's ratios, and the peak resident memory of each.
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
run="env XDG_STATE_HOME=$work/state $install_bin --keys $work/keys --no-pause --drive C:=$work/c --profile $work/profile.db"

# Runs a command on fresh outputs; prints "seconds peak_kib".
timed() {
  rm -rf "$work/c/OUT" "$work/cp-out" "$work/mcopy-out"
  sync
  local start end
  start=$(date +%s.%N)
  /usr/bin/time -f "%M" -o "$work/rss" "$@" >/dev/null
  end=$(date +%s.%N)
  echo "$(echo "$end - $start" | bc) $(cat "$work/rss")"
}
median() { sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

for what in cp mcopy dir image; do : > "$work/$what.times"; done
: > "$work/dir.ratios"
: > "$work/image.ratios"
: > "$work/image-mcopy.ratios"
# Paired rounds: each peer and each COPY once a round, one warm-up round.
for round in $(seq 0 "$runs"); do
  for what in cp dir mcopy image; do
    case $what in
      cp) r=$(timed cp -a "$tree" "$work/cp-out") ;;
      mcopy) r=$(timed mcopy -s -n -i "$work/tree.img" :: "$work/mcopy-out") ;;
      dir) r=$(timed $run --drive "A:=$tree@BENCH") ;;
      image) r=$(timed $run --drive "A:=$work/tree.img") ;;
    esac
    eval "t_$what=\${r%% *}"
    [ "$round" -eq 0 ] || echo "$r" >> "$work/$what.times"
  done
  [ "$round" -eq 0 ] && continue
  echo "$t_dir / $t_cp" | bc -l >> "$work/dir.ratios"
  echo "$t_image / $t_cp" | bc -l >> "$work/image.ratios"
  echo "$t_image / $t_mcopy" | bc -l >> "$work/image-mcopy.ratios"
done
for what in cp mcopy dir image; do
  printf '%-6s median %.3f s, peak RSS %s KiB\n' "$what" \
    "$(cut -d' ' -f1 "$work/$what.times" | median)" \
    "$(cut -d' ' -f2 "$work/$what.times" | sort -n | tail -1)"
done
printf 'medians of %d paired ratios: COPY from the directory %.2f x cp -a, from the image %.2f x cp -a, %.2f x mcopy -s\n' \
  "$runs" "$(median < "$work/dir.ratios")" "$(median < "$work/image.ratios")" \
  "$(median < "$work/image-mcopy.ratios")"
cmp "$tree/BIG.DAT" "$work/c/OUT/BIG.DAT" || echo "WARNING: the copy differs"
rm -rf "$work/c/OUT" "$work/cp-out" "$work/mcopy-out"
echo "targets: both COPY runs within 1.10x cp -a, the image faster than mcopy -s;"
echo "peak RSS under 16384 KiB"
