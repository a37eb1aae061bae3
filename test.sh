#!/bin/bash
# Install what is missing, build, and run every test with CTest.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")" && pwd)
"$ROOT/tools/prepare.sh"

# A second configuration without optimisation (build-O0): the program and a
# few tests of its own, so that what links only once the optimiser has
# removed a use (a constant used through a reference, never defined) fails
# here. ccache keeps it quick after the first run.
O0_TESTS=(test_convert test_project test_decoder test_upload)
cmake -S "$ROOT" -B "$ROOT/build-O0" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g" >/dev/null
cmake --build "$ROOT/build-O0" -j "$(nproc)" --target tarvik "${O0_TESTS[@]}"

export QT_QPA_PLATFORM=offscreen
(cd "$ROOT/build-O0" && ctest --output-on-failure -j "$(nproc)" -R "^($(IFS='|'; echo "${O0_TESTS[*]}"))\$")
cd "$ROOT/build"
ctest --output-on-failure -j "$(nproc)" "$@"
