#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Compressed-file benchmark with hyperfine: expansion of generated text and
# binary corpora by ctlunpack against zstd -d (on 4 processors and on one,
# with taskset), packing by ctlpack against compress -b12 (on all
# processors, on 4 and on one), and the peak memory of ctlunpack
# (/usr/bin/time -v) for a small and a large input.
# Usage: bench/expander_bench.sh [BIN_DIR]   (default build/bin; needs
# ctlpack, ctlunpack and expander_corpus there: configure with -DCTL_BENCH=ON)
set -euo pipefail
BIN=$(cd "${1:-build/bin}" && pwd)
SIZE_MIB=${SIZE_MIB:-64}
RUNS=${RUNS:-10}
WORK=$(mktemp -d /tmp/expander_bench.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"
mkdir out

# Every expansion writes a new file: the old output is removed outside the
# timing, for both programs alike.
for kind in text binary; do
  "$BIN/expander_corpus" "$kind" "$SIZE_MIB" "$kind"
  "$BIN/ctlpack" "$kind" "$kind.cmp"
  zstd -q -f "$kind" -o "$kind.zst"
  compress -b12 -c "$kind" >"$kind.Z" || [[ $? == 2 ]]
  echo "== $kind: $(stat -c %s "$kind") bytes; ctlpack $(stat -c %s "$kind.cmp")," \
    "compress -b12 $(stat -c %s "$kind.Z"), zstd $(stat -c %s "$kind.zst")"
  for cpus in 0-3 0; do
    hyperfine -N --runs "$RUNS" --warmup 1 --prepare "rm -rf $WORK/out/*" \
      -n "ctlunpack (cpus $cpus)" \
      "taskset -c $cpus $BIN/ctlunpack -d out $kind.cmp" \
      -n "zstd -d (cpus $cpus)" \
      "taskset -c $cpus zstd -q -d -f $kind.zst -o out/$kind"
  done
  "$BIN/ctlunpack" -d out "$kind.cmp" >/dev/null
  cmp "$kind" "out/$(echo "$kind" | tr a-z A-Z)"
  # Packing with every processor, with 4 and with one.
  for cpus in all 0-3 0; do
    pin=""
    [[ $cpus == all ]] || pin="taskset -c $cpus"
    hyperfine --runs "$RUNS" --warmup 1 --prepare "rm -f $WORK/p.cmp $WORK/p.Z" \
      -n "ctlpack (cpus $cpus)" "$pin $BIN/ctlpack $kind p.cmp" \
      -n "compress -b12 (cpus $cpus)" \
      "$pin sh -c 'compress -b12 -c $kind >p.Z || test \$? = 2'"
  done
  rm -f "$kind" "$kind".* p.cmp p.Z out/*
done

# Peak memory of ctlunpack: it must not grow with the file.
for mib in 1 256; do
  "$BIN/expander_corpus" text "$mib" "m$mib"
  "$BIN/ctlpack" -n "M$mib" "m$mib" "m$mib.cmp"
  rm -f "m$mib" out/*
  /usr/bin/time -v "$BIN/ctlunpack" -d out "m$mib.cmp" 2>&1 >/dev/null |
    sed -n "s/^\tMaximum resident set size (kbytes): /ctlunpack peak RSS, $mib MiB input: KiB /p"
done
