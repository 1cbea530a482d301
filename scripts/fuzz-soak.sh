#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Long fuzzing runs on a workstation. Each target fuzzes for N minutes on J
# workers from its committed corpus (fuzz/corpus/TARGET) with its dictionary
# (fuzz/TARGET.dict) when there is one; afterwards the inputs that reach new
# code are merged into the committed corpus, and every crash, leak or hang is
# kept in build-fuzz/finds/TARGET/.
#
# Usage: scripts/fuzz-soak.sh [TARGET...] [--minutes N] [--jobs J] [--build DIR]
#   TARGET: a fuzz target such as keys_fuzz (default: every target built).
#   --minutes N: minutes per target (default 10); --jobs J: workers (default 1).
#   --build DIR: the fuzz build (default build-fuzz), configured as
#     cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCTL_FUZZ=ON
#     -DCTL_PROGENT=OFF
set -euo pipefail
cd "$(dirname "$0")/.."

minutes=10
jobs=1
build=build-fuzz
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --minutes) minutes=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    -h|--help) sed -n '2,14p' "$0"; exit 0 ;;
    -*) echo "fuzz-soak: unknown option $1" >&2; exit 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done
case "$minutes$jobs" in
  *[!0-9]*) echo "fuzz-soak: --minutes and --jobs take whole numbers" >&2; exit 2 ;;
esac

cmake --build "$build" --target fuzz_targets -j"$jobs"
if [ ${#targets[@]} -eq 0 ]; then
  for f in "$build"/bin/*_fuzz; do targets+=("$(basename "$f")"); done
fi

status=0
for t in "${targets[@]}"; do
  bin="$build/bin/$t"
  if [ ! -x "$bin" ]; then
    echo "fuzz-soak: no target $t in $build/bin" >&2
    status=2
    continue
  fi
  corpus="fuzz/corpus/$t"
  finds="$build/finds/$t"
  mkdir -p "$corpus" "$finds"
  dict=()
  [ -f "fuzz/$t.dict" ] && dict=(-dict="fuzz/$t.dict")
  scratch=$(mktemp -d)
  echo "== $t: $minutes min on $jobs worker(s)"
  # New inputs go to the scratch folder, the first one named; the committed
  # corpus is only read until the merge below.
  "$bin" -fork="$jobs" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
    -max_total_time=$((minutes * 60)) -timeout=10 \
    -artifact_prefix="$finds/" "${dict[@]}" "$scratch" "$corpus" \
    >"$finds/fuzz.log" 2>&1 || true
  grep -E '^#[0-9]+' "$finds/fuzz.log" | tail -n 1 || true
  before=$(ls "$corpus" | wc -l)
  "$bin" -merge=1 "${dict[@]}" "$corpus" "$scratch" >"$finds/merge.log" 2>&1
  echo "   corpus: $before -> $(ls "$corpus" | wc -l) inputs"
  rm -rf "$scratch"
  found=$(find "$finds" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'leak-*' \
    -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
  if [ "$found" -gt 0 ]; then
    echo "   $found find(s) in $finds (see fuzz.log). Reproduce with $bin FILE,"
    echo "   shrink with $bin -minimize_crash=1 FILE, and once it is mended add"
    echo "   the shrunk input to $corpus."
    status=1
  fi
done
exit $status
