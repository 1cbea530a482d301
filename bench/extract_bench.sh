#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Times `ctlextract -x` of a generated product (5,000 files of 1 KiB to
# 256 KiB, about 300 MiB in 50 directories, every second file compressed
# with ctlpack) against doing the same by hand in the same run: `cp -a` of
# the plain files plus `ctlunpack` of the compressed ones. Also times
# `ctlcheck` of the sample product. Warm cache; hyperfine runs both commands
# in turn, each on a fresh output directory.
# Usage: bench/extract_bench.sh [BIN_DIR] [WORK_DIR] [RUNS]
set -euo pipefail
bin=$(realpath "${1:-build/bin}")
work=${2:-$(mktemp -d "${TMPDIR:-/tmp}/ctl-extract-bench-XXXXXX")}
runs=${3:-10}
mkdir -p "$work"
work=$(realpath "$work")
disk=$work/disk      # the product's one disk: plain and compressed files
plain=$work/plain    # the same plain files alone, for cp -a
packed=$work/packed  # the same compressed files alone, for ctlunpack

control_file() {
  printf '%s\r\n' \
    'DEFINE DEST,C:\OUT' 'SCREEN ASK' '{' 'Insert the disk' '}' \
    'PACKAGE BENCH,The product,9,DEST' '{' 'DISKS SET' '{' \
    'DISK 1,BENCH,ASK' '{' 'EXCEPT INSTALL.CTL' '}' '}' 'COPY SET' '}' \
    'PACKAGE QUIT,Leave,0,DEST' '{' 'EXIT' '}'
}

if [ ! -f "$work/product.done" ]; then
  echo "== generating the product in $disk"
  rm -rf "$disk" "$plain" "$packed"
  mkdir -p "$disk" "$plain" "$packed"
  # Text-like data that compresses to about half, as distribution files do.
  awk 'BEGIN { srand(11); while (n < 262144) { w = ""; l = 2 + int(rand() * 8);
         for (j = 0; j < l; j++) w = w sprintf("%c", 97 + int(rand() * rand() * 26));
         printf "%s%s", w, (rand() < 0.1 ? "\n" : " "); n += l + 1 } }' \
    > "$work/block"
  # Sizes from 1 KiB to 256 KiB, skewed towards small files, fixed.
  awk 'BEGIN { srand(7); for (i = 0; i < 5000; i++) {
         x = rand(); printf "%d %d\n", i, 1024 + int(x * x * x * 255 * 1024) } }' |
    while read -r i size; do
      d=D$(printf %02d $((i % 50)))
      name=F$(printf %04d "$i")
      mkdir -p "$disk/$d" "$plain/$d" "$packed/$d"
      head -c "$size" "$work/block" > "$work/file"
      touch -d "2024-01-01 00:00:00" "$work/file"
      if [ $((i / 50 % 2)) -eq 0 ]; then
        "$bin/ctlpack" -n "$name.DAT" "$work/file" "$packed/$d/$name.DA_"
        cp -a "$packed/$d/$name.DA_" "$disk/$d/"
      else
        cp -a "$work/file" "$plain/$d/$name.DAT"
        cp -a "$work/file" "$disk/$d/$name.DAT"
      fi
    done
  control_file > "$disk/INSTALL.CTL"
  touch "$work/product.done"
fi
echo "product: $(find "$disk" -type f | wc -l) files, $(du -sm --apparent-size "$disk" | cut -f1) MiB on the disk"

by_hand="cp -a $plain $work/hand/C/OUT"
for d in "$packed"/D*; do
  by_hand="$by_hand && $bin/ctlunpack -d $work/hand/C/OUT/$(basename "$d") $d/*.DA_ >/dev/null"
done
extract="$bin/ctlextract --drive A:=$disk@BENCH -x -d $work/out"

hyperfine --warmup 1 --runs "$runs" --export-json "$work/extract.json" \
  --prepare "rm -rf $work/out $work/hand && mkdir -p $work/hand/C" \
  -n ctlextract "$extract" -n "cp -a + ctlunpack" "$by_hand"

# Both ways give the same tree.
rm -rf "$work/out" "$work/hand" && mkdir -p "$work/hand/C"
sh -c "$extract" && sh -c "$by_hand"
diff -r -q "$work/out/C/OUT" "$work/hand/C/OUT" >/dev/null &&
  echo "trees: equal" || echo "WARNING: the trees differ"
python3 - "$work/extract.json" <<'EOF'
import json, sys
r = {x["command"]: x["median"] for x in json.load(open(sys.argv[1]))["results"]}
print("median ctlextract %.3f s, by hand %.3f s, ratio %.2f (goal <= 1.20)" %
      (r["ctlextract"], r["cp -a + ctlunpack"], r["ctlextract"] / r["cp -a + ctlunpack"]))
EOF

sample=$bin/../examples
hyperfine --warmup 3 --runs 30 -N \
  "$bin/ctlcheck --drive A:=$sample/disk1.img,$sample/disk2.img,$sample/disk3@SAMPLE3"
echo "goal: ctlcheck of the sample under 50 ms"
echo "work directory: $work (delete it when done)"
