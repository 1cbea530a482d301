#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the build into a staging prefix, checks what went where, and runs
# the installed sample product with the installed programs only.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

prefix=$work/usr
cmake --install "$build" --prefix "$prefix" >"$work/install.log"
bin=$prefix/bin
doc=$prefix/share/doc/ctlinstall

# Every installed program answers --help and --version, with no display and
# nothing of this environment, and has its manual page and bash completion.
for program in "$bin"/*; do
  name=$(basename "$program")
  env -i PATH=/usr/bin:/bin HOME="$work" "$program" --help >/dev/null ||
    fail "$name --help failed"
  version=$(env -i PATH=/usr/bin:/bin HOME="$work" "$program" --version) ||
    fail "$name --version failed"
  [[ $version =~ ^$name\ [0-9]+\.[0-9]+\.[0-9]+$ ]] ||
    fail "$name --version printed '$version'"
  man -M "$prefix/share/man" -w "$name" >/dev/null ||
    fail "no manual page for $name"
  [ -f "$prefix/share/bash-completion/completions/$name" ] ||
    fail "no bash completion for $name"
done
man -M "$prefix/share/man" -w 5 install.ctl >/dev/null ||
  fail "no manual page install.ctl(5)"
for f in examples/install.ctl examples/disk1.img examples/disk2.img \
  examples/disk3/SAMPLE.BAT copyright changelog.gz README.md docs/control-file.md; do
  [ -f "$doc/$f" ] || fail "$doc/$f is missing"
done
# Every file the installed README links to (pictures included) is there.
links=$(grep -oE '\]\([^)#:]+\)' "$doc/README.md" | sed 's/^](//; s/)$//' | sort -u)
[ -n "$links" ] || fail "the installed README links to nothing"
for link in $links; do
  [ -f "$doc/$link" ] || fail "the installed README links to $link, which is not installed"
done

# The sample product, installed from the installed disks by the installed
# programs; the SPAWN of PROGENT.EXE must find the progent beside
# ctlinstall, which says it has no display and ends.
ex=$doc/examples
mkdir -p "$work/c/WINDOWS" "$work/home"
printf '[windows]\r\nload=\r\n\r\n[fonts]\r\n' >"$work/c/WINDOWS/WIN.INI"
cp "$ex/every-package.keys" "$work/keys"
cd "$work"
status=0
env -i PATH=/usr/bin:/bin HOME="$work/home" \
  "$bin/ctlinstall" --drive "A:=$ex/disk1.img,$ex/disk2.img,$ex/disk3@SAMPLE3" \
  --drive C:=c --drive D:=new/d --profile profile.db --keys keys \
  --screens screens --no-pause 'C:\WINDOWS' >out 2>err || status=$?
[ "$status" -eq 0 ] || fail "ctlinstall ended with $status: $(cat err)"
grep -q "progent: no display" err || fail "progent was not started: $(cat err)"
# Nothing is written to D:, so its missing directory is never made.
! grep -q "created directory" err || fail "a drive directory was made: $(cat err)"
[ ! -e new/d ] || fail "drive D:'s directory was made though nothing was written"
cmp -s c/SAMPLE/SAMPLE.EXE "$source/examples/sample/packed/disk1/SAMPLE.EXE" ||
  fail "C:\\SAMPLE\\SAMPLE.EXE is not the expanded program"
[ "$(stat -c %s c/SAMPLE/BIGDATA.DAT)" -eq 25000 ] ||
  fail "C:\\SAMPLE\\BIGDATA.DAT was not assembled"
grep -q "Sample Serif=SAMPSERF.FON" c/WINDOWS/WIN.INI || fail "win.ini not updated"
"$bin/proglist" --profile profile.db | grep -q "Sample Office" ||
  fail "ADDMENU added nothing to the program list"
echo "install tree and installed sample: ok"
