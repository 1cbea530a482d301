#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Times COPY of a generated disk against `cp -a` of the same files in the same
# run (and, from a FAT16 image, against `mcopy -s` out of it), warm cache, one
# disk, the record of the installation on. Each round runs every command once
# on a fresh destination; the removal of the last output and a `sync` are
# outside the timing. Prints the medians of the times and of the ratios taken
# round by round, and the peak resident memory of every command.
#
# Usage: [SHAPE=...] bench/copy_bench.sh [INSTALL_BINARY] [WORK_DIR] [RUNS]
# SHAPE (default tree):
#   tree   5,000 files of 1 KiB to 256 KiB (about 318 MiB) in 50 directories,
#          from a directory and from a FAT16 image
#   small  50,000 files of 1 KiB to 4 KiB in 500 directories, likewise
#   flat   16,000 files of 1 KiB to 4 KiB in one directory, from a directory
#   add    1,000 such files into a directory that holds 9,000 already
set -euo pipefail
install_bin=$(realpath "${1:-build/bin/ctlinstall}")
shape=${SHAPE:-tree}
work=${2:-$(mktemp -d "${TMPDIR:-/tmp}/ctl-copy-bench-XXXXXX")}
runs=${3:-5}
export MTOOLS_SKIP_CHECK=1
mkdir -p "$work"
work=$(realpath "$work")
tree=$work/$shape
image=
existing=0
case $shape in
  tree) files=5000 dirs=50 smallest=1024 largest=$((256 * 1024)) image=$work/$shape.img ;;
  small) files=50000 dirs=500 smallest=1024 largest=4096 image=$work/$shape.img ;;
  flat) files=16000 dirs=0 smallest=1024 largest=4096 ;;
  add) files=1000 dirs=0 smallest=1024 largest=4096 existing=9000 ;;
  *) echo "unknown SHAPE $shape" >&2; exit 2 ;;
esac

control_file() {
  printf '%s\r\n' \
    'DEFINE DEST,C:\OUT' 'KEY' '{' 'CONTINUE,c' 'QUIT,q' '}' \
    'SCREEN COPYING,5,5' '{' 'Copying: $(CUR)' '}' \
    'PACKAGE BENCH,Copy the tree,9,DEST' '{' 'DISKS SET' '{' \
    'DISK 1,BENCH,,COPYING' '{' 'EXCEPT INSTALL.CTL' '}' '}' 'COPY SET' '}' \
    'PACKAGE QUIT,Leave,0,DEST' '{' 'EXIT' '}'
}

# Writes COUNT files named PREFIX%05d.DAT below DIR, in DIRS directories
# (0: DIR itself), sizes from SMALLEST to LARGEST skewed towards small ones
# (x^3 of an evenly spread x); fixed by SEED, so every run is alike.
generate() {
  local dir=$1 prefix=$2 count=$3 seed=$4
  awk -v dir="$dir" -v prefix="$prefix" -v count="$count" -v dirs="$dirs" \
    -v lo="$smallest" -v hi="$largest" -v seed="$seed" 'BEGIN {
      # Printable bytes in a fixed jumble, long enough for any file from any
      # of its first 4,096 places.
      block = ""
      for (i = 0; i < 4096; i++) block = block sprintf("%c", 33 + (i * 37 + int(i / 90)) % 90)
      while (length(block) < hi + 4096) block = block block
      srand(seed)
      for (i = 0; i < count; i++) {
        x = rand()
        size = lo + int(x * x * x * (hi - lo))
        sub_dir = dirs ? sprintf("%s/D%03d", dir, i % dirs) : dir
        if (dirs && i < dirs) system("mkdir -p " sub_dir)
        path = sprintf("%s/%s%05d.DAT", sub_dir, prefix, i)
        printf "%s", substr(block, 1 + (i * 7) % 4096, size) > path
        close(path)
      }
    }'
}

if [ ! -f "$work/$shape.done" ]; then
  echo "== generating $shape in $tree"
  rm -rf "$tree" "$work/$shape-existing"
  mkdir -p "$tree"
  generate "$tree" F "$files" 7
  control_file > "$tree/INSTALL.CTL"
  if [ "$existing" -gt 0 ]; then
    mkdir -p "$work/$shape-existing"
    generate "$work/$shape-existing" OLD "$existing" 11
  fi
  if [ -n "$image" ]; then
    echo "== building the FAT16 image"
    rm -f "$image"
    mkfs.fat -F 16 -n BENCH -C "$image" $((480 * 1024)) >/dev/null
    mcopy -s -m -i "$image" "$tree"/* ::
  fi
  touch "$work/$shape.done"
fi
echo "$shape: $(find "$tree" -type f | wc -l) files, $(du -sm --apparent-size "$tree" | cut -f1) MiB" \
  "$([ "$existing" -gt 0 ] && echo "into a directory of $existing")"
printf 'ENTER F1\nENTER\nDOWN ENTER F1\n' > "$work/keys"

# A fresh destination: removed, or a copy of the files already there. The
# records of earlier runs go too, but not the directory that holds them: on
# a machine that has seen one installation it is there already.
prepare() {
  rm -rf "$1" "$work/state/ctlinstall/installs/"*
  if [ "$existing" -gt 0 ]; then cp -a "$work/$shape-existing" "$1"; fi
  sync
}

# Runs a command on a fresh destination; prints "seconds peak_kib".
timed() {
  local dest=$1
  shift
  prepare "$dest"
  local start end
  start=$(date +%s.%N)
  /usr/bin/time -f "%M" -o "$work/rss" "$@" >/dev/null
  end=$(date +%s.%N)
  echo "$(echo "$end - $start" | bc) $(cat "$work/rss")"
}

install_from() {
  local medium=$1
  mkdir -p "$work/c"
  XDG_STATE_HOME=$work/state timed "$work/c/OUT" "$install_bin" --keys "$work/keys" \
    --no-pause --drive "A:=$medium" --drive "C:=$work/c" --profile "$work/profile.db"
}

median() { sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

what_all="cp dir"
[ -n "$image" ] && what_all="cp dir image mcopy"
for what in $what_all; do : > "$work/$what.times"; done
# One warm-up of each, then the measured rounds.
for round in $(seq 0 "$runs"); do
  for what in $what_all; do
    case $what in
      cp)
        if [ "$existing" -gt 0 ]; then
          r=$(timed "$work/cp-out" cp -a "$tree/." "$work/cp-out")
        else
          r=$(timed "$work/cp-out" cp -a "$tree" "$work/cp-out")
        fi
        ;;
      dir) r=$(install_from "$tree@BENCH") ;;
      image) r=$(install_from "$image") ;;
      mcopy)
        r=$(timed "$work/mcopy-out" bash -c \
          'mkdir "$2" && mcopy -s -m -n -i "$1" "::*" "$2"' _ "$image" "$work/mcopy-out")
        ;;
    esac
    [ "$round" -eq 0 ] && continue
    echo "$r" >> "$work/$what.times"
  done
done
declare -A times rss
for what in $what_all; do
  times[$what]=$(cut -d' ' -f1 "$work/$what.times" | median)
  rss[$what]=$(cut -d' ' -f2 "$work/$what.times" | sort -n | tail -1)
done
# Ratio of two commands' times, round by round; their median.
paired() { paste -d' ' "$work/$1.times" "$work/$2.times" | awk '{ print $1 / $3 }' | median; }

# The installed files must equal the source.
expected=$tree
if [ "$existing" -gt 0 ]; then expected=$work/cp-out; fi
diff -r -q -x INSTALL.CTL "$expected" "$work/c/OUT" >/dev/null ||
  echo "WARNING: installed files differ"

printf '%-28s %8s %14s %10s\n' "" "median s" "paired ratio" "peak RSS"
printf '%-28s %8.3f %14s %7d KiB\n' "cp -a" "${times[cp]}" "1.00" "${rss[cp]}"
printf '%-28s %8.3f %14.2f %7d KiB\n' "ctlinstall, directory" "${times[dir]}" \
  "$(paired dir cp)" "${rss[dir]}"
if [ -n "$image" ]; then
  printf '%-28s %8.3f %14.2f %7d KiB\n' "ctlinstall, FAT16 image" "${times[image]}" \
    "$(paired image cp)" "${rss[image]}"
  printf '%-28s %8.3f %14.2f %7d KiB\n' "mcopy -s" "${times[mcopy]}" \
    "$(paired mcopy cp)" "${rss[mcopy]}"
  echo "image against mcopy -s, paired: $(paired image mcopy)"
fi
echo "work directory: $work (delete it when done)"
