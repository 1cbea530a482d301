#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Times COPY of the 5,000-file tree of copy_bench.sh into a FAT16 hard-disk
# image (drive C: is the image) against `mcopy -s` of the same tree into a
# copy of the same empty image, paired runs in the same rounds, warm cache.
# Prints the median wall times, the ratio and ctlinstall's peak resident
# memory, and checks the image with fsck.fat and the tree with mcopy.
# Usage: bench/image_write_bench.sh [BIN_DIR] [WORK_DIR] [RUNS]
set -euo pipefail
bin=$(realpath "${1:-build/bin}")
work=${2:-$(mktemp -d "${TMPDIR:-/tmp}/ctl-image-bench-XXXXXX")}
runs=${3:-5}
export MTOOLS_SKIP_CHECK=1
mkdir -p "$work"
work=$(realpath "$work")
tree=$work/tree
here=$(dirname "$0")

# The tree and its control file, as copy_bench.sh makes them.
if [ ! -f "$work/tree.done" ]; then
  "$here/copy_bench.sh" "$bin/ctlinstall" "$work" 0 >/dev/null
fi
echo "tree: $(find "$tree" -type f | wc -l) files, $(du -sm --apparent-size "$tree" | cut -f1) MiB"
printf 'ENTER F1\nENTER\nDOWN ENTER F1\n' > "$work/keys"
# An empty 512 MiB disk: one FAT16 partition from sector 63 on.
rm -f "$work/empty.img"
"$bin/ctlmkdisk" --hard-disk 512 "$work/empty.img"
at=$((63 * 512))

# Runs a command on a fresh copy of the empty disk; prints "seconds peak_kib".
timed() {
  cp --sparse=always "$work/empty.img" "$work/hd.img"
  sync
  local start end
  start=$(date +%s.%N)
  /usr/bin/time -f "%M" -o "$work/rss" "$@" >/dev/null
  sync
  end=$(date +%s.%N)
  echo "$(echo "$end - $start" | bc) $(cat "$work/rss")"
}

# mtools in one process tree, as /usr/bin/time runs it.
with_mcopy=(bash -c 'mmd -i "$1" ::/OUT && mcopy -s -m -i "$1" "$2"/D* ::/OUT/'
  mcopy "$work/hd.img@@$at" "$tree")

median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

declare -A times rss
for what in mcopy install; do : > "$work/$what.times"; done
# One warm-up of each, then the measured rounds interleaved.
for round in $(seq 0 "$runs"); do
  for what in mcopy install; do
    case $what in
      mcopy) r=$(timed "${with_mcopy[@]}") ;;
      install)
        r=$(timed "$bin/ctlinstall" --keys "$work/keys" --no-pause \
          --drive "A:=$tree@BENCH" --drive "C:=$work/hd.img" \
          --profile "$work/profile.db") ;;
    esac
    [ "$round" -eq 0 ] && continue
    echo "$r" >> "$work/$what.times"
  done
done
for what in mcopy install; do
  times[$what]=$(cut -d' ' -f1 "$work/$what.times" | median)
  rss[$what]=$(cut -d' ' -f2 "$work/$what.times" | sort -n | tail -1)
done
# The last install's image must be clean and hold the tree.
dd status=none bs=1M iflag=skip_bytes skip=$at if="$work/hd.img" of="$work/volume.img"
fsck.fat -n "$work/volume.img" >/dev/null || echo "WARNING: fsck.fat finds damage"
rm -rf "$work/out" && mkdir "$work/out"
mcopy -s -n -i "$work/hd.img@@$at" ::/OUT "$work/out/"
diff -r -q -x INSTALL.CTL "$tree" "$work/out/OUT" >/dev/null || echo "WARNING: the image's tree differs"
rm -f "$work/volume.img"

printf '%-28s %8s %8s %10s\n' "" "median s" "ratio" "peak RSS"
printf '%-28s %8.3f %8s %7d KiB\n' "mcopy -s" "${times[mcopy]}" "1.00" "${rss[mcopy]}"
printf '%-28s %8.3f %8.2f %7d KiB\n' "ctlinstall into the image" "${times[install]}" \
  "$(echo "${times[install]} / ${times[mcopy]}" | bc -l)" "${rss[install]}"
echo "targets: ratio <= 1.50, peak RSS < 16384 KiB"
echo "work directory: $work (delete it when done)"
