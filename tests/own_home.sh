#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs one test with a home of its own: HOME and the XDG base directories
# (the runtime directory too) point into a new directory, removed when the
# test ends, so that no test reads or writes the real ones (manifests,
# program lists, drive C:, session locks).
# Usage: own_home.sh COMMAND [ARGUMENT...]
set -eu
home=$(mktemp -d "${TMPDIR:-/tmp}/ctl-home.XXXXXX")
trap 'rm -rf "$home"' EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
HOME=$home
XDG_CONFIG_HOME=$home/.config
XDG_DATA_HOME=$home/.local/share
XDG_STATE_HOME=$home/.local/state
XDG_CACHE_HOME=$home/.cache
XDG_RUNTIME_DIR=$home/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
export HOME XDG_CONFIG_HOME XDG_DATA_HOME XDG_STATE_HOME XDG_CACHE_HOME XDG_RUNTIME_DIR
status=0
"$@" || status=$?
exit "$status"
