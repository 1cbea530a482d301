#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks the Debian package made by `cpack -G DEB`: lintian finds no error,
# it holds every program with its manual page and completion, installs with
# dpkg, works from /usr (the sample product's first screens from the
# installed disks), and is removed by dpkg without leaving a file behind.
# Needs root (dpkg -i). Usage: scripts/check-package.sh PACKAGE.deb
set -euo pipefail
deb=$(realpath "$1")
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

echo "-- lintian"
lintian --fail-on error --tag-display-limit 0 "$deb" 2>&1 | grep -v 'root privileges' || true
lintian --fail-on error "$deb" >/dev/null 2>&1 || fail "lintian reports errors"

echo "-- contents"
files=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\./|/|')
outside=$(grep -v '^/usr/\|^/$\|^/usr$' <<<"$files" || true)
[ -z "$outside" ] || fail "files outside /usr: $outside"
programs=$(grep '^/usr/bin/.' <<<"$files" | xargs -n1 basename)
for p in ctlinstall progent; do
  grep -qx "$p" <<<"$programs" || fail "/usr/bin/$p is missing"
done
for p in $programs; do
  for f in "/usr/share/man/man1/$p.1.gz" "/usr/share/bash-completion/completions/$p"; do
    grep -qx "$f" <<<"$files" || fail "$f is missing"
  done
done
doc=/usr/share/doc/ctlinstall
for f in /usr/share/man/man5/install.ctl.5.gz $doc/copyright $doc/changelog.gz \
  $doc/README.md $doc/docs/control-file.md $doc/examples/install.ctl $doc/examples/disk1.img; do
  grep -qx "$f" <<<"$files" || fail "$f is missing"
done
copyright=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ".$doc/copyright")
grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' <<<"$copyright" &&
  grep -qx 'License: GPL-3.0-or-later' <<<"$copyright" ||
  fail "$doc/copyright is not the machine-readable GPL-3.0-or-later one"
echo "$(wc -l <<<"$files") entries; programs: $(echo $programs)"

echo "-- dpkg -i"
dpkg -i "$deb" >/dev/null
for p in $programs; do
  "/usr/bin/$p" --version >/dev/null || fail "$p --version failed"
done
/usr/bin/ctlinstall --version
if grep -rqs '^path-exclude.*/usr/share/man' /etc/dpkg/dpkg.cfg.d/; then
  echo "(dpkg leaves out manual pages on this system: man not checked)"
else
  man -w ctlinstall >/dev/null || fail "man ctlinstall finds no page"
  man -w 5 install.ctl >/dev/null || fail "man 5 install.ctl finds no page"
  man -P cat ctlinstall 2>/dev/null | head -n 4
fi
# The installed sample: the welcome screen, then "Leave Setup" (the sixth
# package) from the main menu.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ex=$doc/examples
printf 'ENTER\nDOWN DOWN DOWN DOWN DOWN ENTER F1\n' >"$work/keys"
(cd "$work" && env -i PATH=/usr/bin:/bin HOME="$work" ctlinstall \
  --drive "A:=$ex/disk1.img,$ex/disk2.img,$ex/disk3@SAMPLE3" --drive C:=c \
  --keys keys --screens screens --no-pause 'C:\WINDOWS') ||
  fail "the installed sample did not run: $(cat "$work/screens" 2>/dev/null | tail -n 30)"
grep -q "Leave Setup" "$work/screens" ||
  fail "the installed sample did not show its main menu"

echo "-- dpkg -r"
dpkg -r ctlinstall >/dev/null
status=$(dpkg-query -W -f='${db:Status-Status}' ctlinstall 2>/dev/null || true)
[ "$status" = "not-installed" ] || [ -z "$status" ] || fail "after dpkg -r the package is '$status'"
while read -r f; do
  [ -z "$f" ] || [ -d "$f" ] || [ ! -e "$f" ] || fail "$f is still there after dpkg -r"
done <<<"$files"
echo "package ok: $(basename "$deb")"
