#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# WINUPDATE of 100 entries on a 5,000-line win.ini against rewriting the same
# file 100 times with cp, in the same run and on the same directory.
# Usage: bench/winupdate_bench.sh BUILD_DIR [LINES] [ENTRIES] [ROUNDS]
set -euo pipefail
build=${1:?usage: $0 BUILD_DIR [LINES] [ENTRIES] [ROUNDS]}
lines=${2:-5000}
entries=${3:-100}
rounds=${4:-5}
driver="$build/bin/winupdate_bench"
work=$(mktemp -d "${TMPDIR:-/tmp}/winupdate-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

best_sync= best_nosync= best_cp= best_cp_sync=
for ((r = 0; r < rounds; r++)); do
  out=$("$driver" "$work" "$lines" "$entries")
  s=$(awk '/with_fsync/ {print $2}' <<<"$out")
  n=$(awk '/without_fsync/ {print $2}' <<<"$out")
  # The peer: the same file (as the edits left it) copied over itself 100 times.
  cp "$work/win.ini" "$work/peer.ini"
  t0=$(date +%s.%N)
  for ((i = 0; i < entries; i++)); do cp "$work/peer.ini" "$work/copy.ini"; done
  t1=$(date +%s.%N)
  for ((i = 0; i < entries; i++)); do
    cp "$work/peer.ini" "$work/copy.ini"; sync "$work/copy.ini"
  done
  t2=$(date +%s.%N)
  c=$(echo "$t1 - $t0" | bc -l); cs=$(echo "$t2 - $t1" | bc -l)
  pick() { if [ -z "$1" ] || (( $(echo "$2 < $1" | bc -l) )); then echo "$2"; else echo "$1"; fi; }
  best_sync=$(pick "$best_sync" "$s"); best_nosync=$(pick "$best_nosync" "$n")
  best_cp=$(pick "$best_cp" "$c"); best_cp_sync=$(pick "$best_cp_sync" "$cs")
done

printf 'win.ini: %s lines, %s entries, best of %s rounds\n' "$lines" "$entries" "$rounds"
printf '  WINUPDATE, fsync per edit:     %8.4f s\n' "$best_sync"
printf '  WINUPDATE, no fsync:           %8.4f s\n' "$best_nosync"
printf '  %s x cp:                      %8.4f s\n' "$entries" "$best_cp"
printf '  %s x (cp; sync FILE):         %8.4f s\n' "$entries" "$best_cp_sync"
printf '  ratio WINUPDATE/cp (fsync):    %8.2f\n' "$(echo "$best_sync / $best_cp" | bc -l)"
printf '  ratio WINUPDATE/cp (no fsync): %8.2f\n' "$(echo "$best_nosync / $best_cp" | bc -l)"
printf '  ratio WINUPDATE/(cp; sync):    %8.2f\n' "$(echo "$best_sync / $best_cp_sync" | bc -l)"
