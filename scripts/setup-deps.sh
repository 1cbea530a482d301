#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages that building, testing, the manual pages and
# the Debian package need (as root, or through sudo when it is there), and
# the libFuzzer runtime of the clang that is installed.
# Knows Debian 12 and 13 and Ubuntu 22.04 and 24.04; elsewhere it says so
# and tries all the same.
set -euo pipefail
packages=(
  cmake g++ make pkg-config clang clang-format
  libgtest-dev libgmock-dev libbenchmark-dev
  libncurses-dev libsqlite3-dev libcli11-dev qt6-base-dev
  libiso9660-dev genisoimage libxxhash-dev nettle-dev nlohmann-json3-dev
  rapidjson-dev
  mtools dosfstools fdisk tmux attr fonts-dejavu-core
  scdoc groff-base man-db dpkg-dev lintian bash-completion
)

system=unknown
if [ -r /etc/os-release ]; then
  # shellcheck disable=SC1091
  system=$(. /etc/os-release && echo "${ID:-unknown} ${VERSION_ID:-}")
fi
case $system in
  "debian 12" | "debian 13" | "ubuntu 22.04" | "ubuntu 24.04") ;;
  *)
    echo "setup-deps: this script knows Debian 12 and 13 and Ubuntu 22.04 and" \
      "24.04, not '$system'; trying all the same" >&2
    ;;
esac

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
updated=no
install() {
  if [ $updated = no ]; then
    $sudo apt-get update -q
    updated=yes
  fi
  $sudo apt-get install -y -q --no-install-recommends "$@"
}

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] || install "${missing[@]}"

# The libFuzzer runtime lies in the resource directory of the installed
# clang; depending on the release it comes with libclang-rt-N-dev or
# libclang-common-N-dev, N being clang's major version.
fuzzer_runtime() {
  find "$(clang -print-resource-dir)" -name 'libclang_rt.fuzzer*.a' 2>/dev/null | grep -q .
}
if ! fuzzer_runtime; then
  major=$(clang -dumpversion | cut -d. -f1)
  if [ $updated = no ]; then
    $sudo apt-get update -q
    updated=yes
  fi
  for p in "libclang-rt-$major-dev" "libclang-common-$major-dev"; do
    if [ -n "$(apt-cache show "$p" 2>/dev/null | head -n 1)" ]; then
      install "$p"
      fuzzer_runtime && break
    fi
  done
  fuzzer_runtime || {
    echo "setup-deps: found no libFuzzer runtime for clang $major" >&2
    exit 1
  }
fi
