#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Start-up cost of the installer: `ctlinstall --help`, and ctlinstall on a
# control file whose PRE section ends the installer at once, each against
# /bin/true in the same hyperfine run. Goal: each within 2 x true + 5 ms
# (median wall time). Also lists the shared libraries the installer loads.
# Usage: bench/startup.sh [CTLINSTALL] [RUNS]   (default build/bin/ctlinstall)
set -eu
ctlinstall=${1:-build/bin/ctlinstall}
runs=${2:-300}
[ -x "$ctlinstall" ] || { echo "no program $ctlinstall: build it first" >&2; exit 2; }
command -v hyperfine >/dev/null || { echo "needs hyperfine (apt-get install hyperfine)" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/a" "$work/c"
printf 'PRE\r\n{\r\nEXIT\r\n}\r\n' >"$work/a/install.ctl"
: >"$work/keys"
ends="$ctlinstall --drive A:=$work/a --drive C:=$work/c --keys $work/keys --profile $work/p.db"
$ends || { echo "the trivial control file did not end cleanly" >&2; exit 1; }

hyperfine -N --warmup 20 --runs "$runs" --export-json "$work/times.json" \
  -n true /bin/true -n help "$ctlinstall --help" -n ends "$ends" \
  >"$work/hyperfine.log" 2>&1 || { cat "$work/hyperfine.log" >&2; exit 1; }
grep -q 'outliers' "$work/hyperfine.log" &&
  echo "(hyperfine saw outliers: the machine is busy; the medians still count)"

# Medians in milliseconds, from hyperfine's JSON (one result per command).
medians=$(tr -d ' \n' <"$work/times.json" |
  grep -o '"command":"[a-z]*"[^}]*"median":[0-9.e-]*' |
  sed 's/"command":"\([a-z]*\)".*"median":\(.*\)/\1 \2/')
median() { echo "$medians" | awk -v c="$1" '$1 == c { printf "%.3f", $2 * 1000 }'; }
t=$(median true)
status=0
printf '%-38s %9s %9s\n' "" "median" "goal"
printf '%-38s %6s ms\n' "/bin/true" "$t"
for c in help ends; do
  m=$(median $c)
  goal=$(awk -v t="$t" 'BEGIN { printf "%.3f", 2 * t + 5 }')
  label="ctlinstall --help"
  [ $c = help ] || label="ctlinstall, control file ending at once"
  verdict=$(awk -v m="$m" -v g="$goal" 'BEGIN { print (m <= g ? "ok" : "OVER") }')
  printf '%-38s %6s ms %6s ms  %s (%.1fx true)\n' "$label" "$m" "$goal" "$verdict" \
    "$(awk -v m="$m" -v t="$t" 'BEGIN { print m / t }')"
  [ "$verdict" = ok ] || status=1
done
echo
echo "shared libraries loaded by ctlinstall:"
ldd "$ctlinstall" | awk '{ print "  " $1 }'
exit $status
