#!/bin/bash
# Install what is missing, build, and run every test with CTest.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")" && pwd)
"$ROOT/tools/prepare.sh"
cd "$ROOT/build"
export QT_QPA_PLATFORM=offscreen
ctest --output-on-failure -j "$(nproc)" "$@"
