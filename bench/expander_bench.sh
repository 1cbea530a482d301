#!/bin/bash
# Compressed-file benchmark: ctlpack/ctlunpack against compress -b12, gzip and
# zstd, measured in the same run on generated 64 MiB corpora; prints ratios.
# Usage: bench/expander_bench.sh [BIN_DIR]   (default build/bin; needs
# ctlpack, ctlunpack and expander_corpus there: configure with -DCTL_BENCH=ON)
set -euo pipefail
BIN=$(cd "${1:-build/bin}" && pwd)
SIZE_MIB=${SIZE_MIB:-64}
RUNS=${RUNS:-3}
WORK=$(mktemp -d /tmp/expander_bench.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"

# Best wall time of $RUNS runs of the command, in seconds; outputs of earlier
# runs are removed before each run, outside the timing.
best() {
  local best_ns=
  for ((i = 0; i < RUNS; i++)); do
    rm -rf out out.peer; mkdir out
    local t0=$(date +%s%N)
    "$@"
    local t=$(( $(date +%s%N) - t0 ))
    if [[ -z $best_ns || $t -lt $best_ns ]]; then best_ns=$t; fi
  done
  echo "scale=4; $best_ns / 1000000000" | bc
}
mibs() { echo "scale=1; $SIZE_MIB / $1" | bc; }
ratio() { echo "scale=2; $1 / $2" | bc; }

unpack_ours() { "$BIN/ctlunpack" -d out "$1.cmp" >/dev/null; }
unpack_compress() { compress -dc "$1.Z" >out.peer; }
unpack_gzip() { gzip -dc "$1.gz" >out.peer; }
unpack_zstd() { zstd -qdc "$1.zst" >out.peer; }
pack_ours() { "$BIN/ctlpack" "$1" "$1.cmp"; }
pack_compress() { compress -b12 -c "$1" >"$1.Z" || [[ $? == 2 ]]; }

printf '%-7s %9s %9s %9s %9s | %7s %7s %7s | %9s %9s %5s | %9s %9s %5s\n' \
  corpus ours compr gzip zstd xcompr xgzip xzstd pack compr xcomp \
  size.cmp size.Z ratio
for kind in text binary zeros random; do
  "$BIN/expander_corpus" "$kind" "$SIZE_MIB" "$kind"
  t_pack=$(best pack_ours "$kind")
  t_cpack=$(best pack_compress "$kind")
  gzip -6 -c "$kind" >"$kind.gz"
  zstd -q -c "$kind" >"$kind.zst"
  t_ours=$(best unpack_ours "$kind")
  cmp -s "$kind" "out/$(echo "$kind" | tr a-z A-Z)" || { echo "$kind: expanded file differs" >&2; exit 1; }
  t_c=$(best unpack_compress "$kind")
  t_g=$(best unpack_gzip "$kind")
  t_z=$(best unpack_zstd "$kind")
  s_ours=$(stat -c %s "$kind.cmp")
  s_c=$(stat -c %s "$kind.Z")
  printf '%-7s %9s %9s %9s %9s | %7s %7s %7s | %9s %9s %5s | %9s %9s %5s\n' \
    "$kind" "$(mibs "$t_ours")" "$(mibs "$t_c")" "$(mibs "$t_g")" "$(mibs "$t_z")" \
    "$(ratio "$t_c" "$t_ours")" "$(ratio "$t_g" "$t_ours")" "$(ratio "$t_z" "$t_ours")" \
    "$(mibs "$t_pack")" "$(mibs "$t_cpack")" "$(ratio "$t_cpack" "$t_pack")" \
    "$s_ours" "$s_c" "$(ratio "$s_ours" "$s_c")"
  rm -f "$kind" "$kind".* out.peer; rm -rf out
done
echo "(expansion and packing in MiB/s of expanded data; x = speed of ours"
echo " over the peer, higher is better; ratio = ctlpack size / compress -b12 size)"

# Peak memory of ctlunpack for a small and a large input.
rss() { /usr/bin/time -f %M "$BIN/ctlunpack" -d out "$1" 2>&1 >/dev/null | tail -1; }
for mib in 1 256; do
  "$BIN/expander_corpus" text "$mib" "m$mib"
  "$BIN/ctlpack" -n "M$mib" "m$mib" "m$mib.cmp"
  rm -f "m$mib"
done
mkdir -p out
r1=$(rss m1.cmp)
r256=$(rss m256.cmp)
echo "ctlunpack peak RSS: 1 MiB input ${r1} KiB, 256 MiB input ${r256} KiB," \
  "growth $((r256 - r1)) KiB (goal: below 1024 KiB)"
