#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Times ctlmkdisk building a 1.44 MB floppy image of a generated tree (60
# files, 1.39 MB in two directories) against mkfs.fat followed by mcopy -s of
# the same tree into the new image, in the same run.
# Usage: bench/mkdisk_bench.sh [CTLMKDISK] [RUNS]
set -euo pipefail
mkdisk=$(realpath "${1:-build/bin/ctlmkdisk}")
runs=${2:-20}
work=$(mktemp -d "${TMPDIR:-/tmp}/ctl-mkdisk-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tree/SUB"
for i in $(seq 1 40); do head -c $((30000 + i * 100)) /dev/urandom > "$work/tree/F$i.DAT"; done
for i in $(seq 1 20); do head -c 5000 /dev/urandom > "$work/tree/SUB/G$i.TXT"; done
export MTOOLS_SKIP_CHECK=1
hyperfine -N --warmup 2 --runs "$runs" \
  -n ctlmkdisk "$mkdisk -l BENCH $work/ours.img $work/tree" \
  -n 'mkfs.fat + mcopy' \
  --prepare "rm -f $work/peer.img" \
  "sh -c 'mkfs.fat -C -n BENCH $work/peer.img 1440 >/dev/null && mcopy -s -m -i $work/peer.img $work/tree/* ::'"
