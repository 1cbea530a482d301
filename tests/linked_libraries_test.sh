#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# The installer links only the shared libraries that its own code uses: the
# C and C++ runtimes, ncurses for the terminal, SQLite for the program list,
# libiso9660 and libcdio for CD images, libxxhash and nettle for the
# record's digests. Never Qt (that is progent's); any
# other library fails here until it is given a place in this list.
# Usage: linked_libraries_test.sh PROGRAM
set -eu
needed=$(readelf -d "$1" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p')
[ -n "$needed" ] || { echo "FAIL: readelf found no shared library in $1"; exit 1; }
status=0
for lib in $needed; do
  case $lib in
    libc.so.* | libm.so.* | libstdc++.so.* | libgcc_s.so.* | ld-linux*) ;;
    libncursesw.so.* | libtinfo.so.* | libsqlite3.so.*) ;;
    libiso9660.so.* | libcdio.so.*) ;;
    libxxhash.so.* | libnettle.so.*) ;;
    *)
      echo "FAIL: $(basename "$1") links $lib"
      status=1
      ;;
  esac
done
[ $status -ne 0 ] || echo "$(basename "$1") links: $(echo $needed)"
exit $status
