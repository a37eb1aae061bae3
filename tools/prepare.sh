#!/bin/bash
# Shared by run.sh and test.sh: install what is missing, then configure and build.
# With arguments only those build targets are built (run.sh: the program and
# its installation); without, everything (test.sh: tests and benchmarks too).
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

PACKAGES=(
  cmake make g++ pkg-config ccache
  qtbase5-dev libqt5serialport5-dev libqt5webkit5-dev libqcustomplot-dev libusb-1.0-0-dev
  gcc-mipsel-linux-gnu binutils-mipsel-linux-gnu gcc-mips-linux-gnu binutils-mips-linux-gnu
  qemu-user xvfb xauth clang libclang-rt-14-dev libbenchmark-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

cmake -S "$ROOT" -B "$ROOT/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
TARGETS=()
[ $# -gt 0 ] && TARGETS=(--target "$@")
cmake --build "$ROOT/build" -j "$(nproc)" "${TARGETS[@]}"
