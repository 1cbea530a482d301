#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The command lines of every built program, alike: --help answers without a
# display and names what each option takes, an unknown option is named even
# when operands are missing, a bad option value is a usage error (exit 2),
# the program's bash completion offers exactly the long options its --help
# lists, and its manual page (for ctlinstall the README's table too)
# describes each of them.
# Usage: command_lines_test.sh BIN_DIR COMPLETIONS_DIR SOURCE_DIR
set -euo pipefail
bin=$(realpath "$1")
completions=$(realpath "$2")
src=$(realpath "$3")
bash_completion=/usr/share/bash-completion/bash_completion
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
problem() {
  echo "FAIL: $*" >&2
  fail=1
}
# The programs run with nothing of this environment: no display, a home of
# their own.
run() { (cd "$work" && env -i PATH="$bin:/usr/bin:/bin" HOME="$work/home" "$@"); }

# The long options a --help lists: those at the start of an option line.
help_options() {
  grep -oE '^ {1,6}(-[A-Za-z], ?)?--[a-z][a-z0-9-]*' | grep -oE -- '--[a-z][a-z0-9-]*' | sort -u
}

# What the completion of PROGRAM offers for the last of WORDS, in the work
# directory.
complete_line() {
  (cd "$work" && PATH="$bin:$PATH" bash -c '
    source "$1"
    source "$2"
    shift 2
    fn=$(complete -p "$1" | sed -n "s/.* -F \([^ ]*\) .*/\1/p")
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    "$fn" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf "%s\n" "${COMPREPLY[@]}"' _ "$bash_completion" "$completions/$1" "$@" 2>/dev/null) |
    sed 's/=$//' | sort -u
}

programs=()
for f in "$bin"/*; do
  name=$(basename "$f")
  [ -f "$completions/$name" ] && programs+=("$name")
done
[ ${#programs[@]} -ge 2 ] || problem "no programs with completions in $bin"

for p in "${programs[@]}"; do
  status=0
  help=$(run "$p" --help 2>"$work/err") || status=$?
  [ "$status" -eq 0 ] || problem "$p --help ended with $status: $(cat "$work/err")"
  grep -q "^Usage: $p " <<<"$help" || problem "$p --help has no line 'Usage: $p ...'"
  placeholder=$(grep -nwE 'TEXT|INT|UINT|FLOAT' <<<"$help" || true)
  [ -z "$placeholder" ] || problem "$p --help names no kind of value:"$'\n'"$placeholder"

  # progent answers a wrong command line with its usage in its window.
  if [ "$p" != progent ]; then
    status=0
    run "$p" --no-such-option >/dev/null 2>"$work/err" || status=$?
    [ "$status" -eq 2 ] || problem "$p --no-such-option ended with $status"
    grep -q -- "--no-such-option" "$work/err" ||
      problem "$p --no-such-option does not name the option: $(cat "$work/err")"
  fi

  for option in $(help_options <<<"$help"); do
    grep -qF -- "*$option*" "$src/docs/man/$p.1.scd" ||
      problem "$p(1) does not describe $option"
    [ "$p" != ctlinstall ] || grep '^|' "$src/README.md" | grep -qF -- "\`$option" ||
      problem "the README's table of ctlinstall options lacks $option"
  done

  if [ -f "$bash_completion" ]; then
    want=$(help_options <<<"$help")
    got=$(complete_line "$p" --)
    [ -n "$want" ] || problem "$p --help lists no long option"
    [ "$want" = "$got" ] || problem "the completion of $p differs from its --help:"$'\n'"$(diff <(echo "$want") <(echo "$got") | grep '^[<>]')"
  fi
done
[ -f "$bash_completion" ] || echo "($bash_completion is missing: completions not compared)"

# What an option's value is completed with, from its placeholder.
# words typed|what is offered, one per line joined by blanks
values=(
  "ctlinstall --drive A:=di|disk1.img disk2.img dir"
  "ctlinstall --drive A:=disk1.img,di|disk1.img,dir disk1.img,disk1.img disk1.img,disk2.img"
  "ctlcheck --drive |A: B: C: D:"
  "ctlinstall --keys disk1|disk1.img"
  "ctlextract -d d|dir"
  "ctlextract --directory d|dir"
  "ctlinstall --start d|"
  "ctlpack -s d|"
  "ctlpack -v d|dir disk1.img disk2.img"
)
mkdir -p "$work/dir"
touch "$work/disk1.img" "$work/disk2.img"
if [ -f "$bash_completion" ]; then
  for row in "${values[@]}"; do
    read -ra words <<<"${row%%|*}"
    [[ ${row%%|*} == *" " ]] && words+=("")
    [ -f "$completions/${words[0]}" ] || continue
    want=$(tr ' ' '\n' <<<"${row#*|}" | grep . | sort -u || true)
    got=$(complete_line "${words[@]}" | sed 's|/$||' | grep . || true)
    [ "$want" = "$got" ] || problem "completing '${row%%|*}' offers '$(echo $got)', not '${row#*|}'"
  done
fi

# Bad option values are usage errors, told before anything is done.
bad_values=(
  "ctlpack -s 0 in out"
  "ctlpack -s 40000 in out"
  "ctlmkdisk -l TOOLONGLABEL1 disk.img ."
  "ctlmkdisk -s 7 disk.img ."
  "ctlinstall --os-version 1"
  "ctlinstall --env NOVALUE"
)
for c in "${bad_values[@]}"; do
  read -ra words <<<"$c"
  [ -x "$bin/${words[0]}" ] || continue
  status=0
  run "${words[@]}" >/dev/null 2>"$work/err" || status=$?
  [ "$status" -eq 2 ] || problem "'$c' ended with $status, not 2: $(cat "$work/err")"
done
[ ! -e "$work/disk.img" ] || problem "a refused ctlmkdisk wrote its image"

[ "$fail" -eq 0 ] && echo "command lines of ${#programs[@]} programs: ok"
exit "$fail"
