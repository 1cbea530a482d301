#!/usr/bin/env bash
# Times COPY of a generated tree (5,000 files of 1 KiB to 256 KiB, about
# 300 MiB in 50 directories) from a directory medium and from a FAT16 image,
# against `cp -a` of the same tree in the same run, warm cache, one disk.
# Prints the median wall times, the ratios and ctlinstall's peak resident memory.
# Usage: bench/copy_bench.sh [INSTALL_BINARY] [WORK_DIR] [RUNS]
set -euo pipefail
install_bin=$(realpath "${1:-build/bin/ctlinstall}")
work=${2:-$(mktemp -d "${TMPDIR:-/tmp}/ctl-copy-bench-XXXXXX")}
runs=${3:-5}
export MTOOLS_SKIP_CHECK=1
mkdir -p "$work"
work=$(realpath "$work")
tree=$work/tree

control_file() {
  printf '%s\r\n' \
    'DEFINE DEST,C:\OUT' 'KEY' '{' 'CONTINUE,c' 'QUIT,q' '}' \
    'SCREEN COPYING,5,5' '{' 'Copying: $(CUR)' '}' \
    'PACKAGE BENCH,Copy the tree,9,DEST' '{' 'DISKS SET' '{' \
    'DISK 1,BENCH,,COPYING' '{' 'EXCEPT INSTALL.CTL' '}' '}' 'COPY SET' '}' \
    'PACKAGE QUIT,Leave,0,DEST' '{' 'EXIT' '}'
}

if [ ! -f "$work/tree.done" ]; then
  echo "== generating the tree in $tree"
  rm -rf "$tree"
  mkdir -p "$tree"
  head -c $((256 * 1024)) /dev/urandom > "$work/block"
  # Sizes from 1 KiB to 256 KiB, skewed towards small files (x^3 of an
  # evenly spread x), about 300 MiB in all; fixed, so every run is alike.
  awk 'BEGIN { srand(7); for (i = 0; i < 5000; i++) {
         x = rand(); printf "%d %d\n", i, 1024 + int(x * x * x * 255 * 1024) } }' |
    while read -r i size; do
      d=$tree/D$(printf %02d $((i % 50)))
      mkdir -p "$d"
      head -c "$size" "$work/block" > "$d/F$(printf %04d "$i").DAT"
    done
  control_file > "$tree/INSTALL.CTL"
  echo "== building the FAT16 image"
  rm -f "$work/tree.img"
  mkfs.fat -F 16 -n BENCH -C "$work/tree.img" $((480 * 1024)) >/dev/null
  mcopy -s -i "$work/tree.img" "$tree"/* ::
  touch "$work/tree.done"
fi
echo "tree: $(find "$tree" -type f | wc -l) files, $(du -sm --apparent-size "$tree" | cut -f1) MiB"
printf 'ENTER F1\nENTER\nDOWN ENTER F1\n' > "$work/keys"

# Runs a command on a fresh destination; prints "seconds peak_kib".
timed() {
  local dest=$1
  shift
  rm -rf "$dest"
  sync
  local start end
  start=$(date +%s.%N)
  /usr/bin/time -f "%M" -o "$work/rss" "$@" >/dev/null
  end=$(date +%s.%N)
  echo "$(echo "$end - $start" | bc) $(cat "$work/rss")"
}

install_from() {
  local medium=$1
  mkdir -p "$work/c"
  timed "$work/c/OUT" "$install_bin" --keys "$work/keys" --no-pause \
    --drive "A:=$medium" --drive "C:=$work/c" --profile "$work/profile.db"
}

median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

declare -A times rss
for what in cp dir image; do : > "$work/$what.times"; done
# One warm-up of each, then the measured rounds interleaved.
for round in $(seq 0 "$runs"); do
  for what in cp dir image; do
    case $what in
      cp) r=$(timed "$work/cp-out" cp -a "$tree" "$work/cp-out") ;;
      dir) r=$(install_from "$tree@BENCH") ;;
      image) r=$(install_from "$work/tree.img") ;;
    esac
    [ "$round" -eq 0 ] && continue
    echo "$r" >> "$work/$what.times"
  done
done
for what in cp dir image; do
  times[$what]=$(cut -d' ' -f1 "$work/$what.times" | median)
  rss[$what]=$(cut -d' ' -f2 "$work/$what.times" | sort -n | tail -1)
done
# The installed trees must equal the source.
diff -r -q -x INSTALL.CTL "$tree" "$work/c/OUT" >/dev/null || echo "WARNING: installed tree differs"

printf '%-28s %8s %8s %10s\n' "" "median s" "ratio" "peak RSS"
printf '%-28s %8.3f %8s %7d KiB\n' "cp -a" "${times[cp]}" "1.00" "${rss[cp]}"
printf '%-28s %8.3f %8.2f %7d KiB\n' "ctlinstall, directory medium" "${times[dir]}" \
  "$(echo "${times[dir]} / ${times[cp]}" | bc -l)" "${rss[dir]}"
printf '%-28s %8.3f %8.2f %7d KiB\n' "ctlinstall, FAT16 image" "${times[image]}" \
  "$(echo "${times[image]} / ${times[cp]}" | bc -l)" "${rss[image]}"
echo "targets: directory <= 1.10, image <= 1.50, peak RSS < 16384 KiB"
echo "work directory: $work (delete it when done)"
