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
# The unoptimised build's tests run beside the main ones (they fill the cores
# the main run's last, slow entries leave idle); their output follows.
O0_LOG=$(mktemp)
(cd "$ROOT/build-O0" && ctest --output-on-failure -j "$(nproc)" -R "^($(IFS='|'; echo "${O0_TESTS[*]}"))(_[0-9]+)?\$") >"$O0_LOG" 2>&1 &
O0_PID=$!
trap 'kill "$O0_PID" 2>/dev/null || true; rm -f "$O0_LOG"' EXIT
main_rc=0
(cd "$ROOT/build" && ctest --output-on-failure -j "$(nproc)" "$@") || main_rc=$?
o0_rc=0
wait "$O0_PID" || o0_rc=$?
echo "== build-O0 tests"
cat "$O0_LOG"
# The end of each failed entry's output (of a crash's stack, each thread's
# innermost frames), last, where a long log's tail is read.
if [ "$main_rc" -ne 0 ] && [ -f "$ROOT/build/Testing/Temporary/LastTestsFailed.log" ]; then
    while IFS=: read -r _ name; do
        echo "== the end of $name's output"
        awk -v name="$name" '$0 ~ "^[0-9]+/[0-9]+ Test: " name "$" { on = 1; next }
            on && /^<end of output>$/ { exit }
            on && /^=== Received signal/ { dump = 1; print; next }
            on && /^=== End of stack trace/ { dump = 0 }
            on && dump { if ($0 ~ /^Thread / || $0 ~ /^#1?[0-9] /) print; next }
            on && /propagateSizeHints/ { next }
            on && /run by another CTest entry/ { skipped = 1; next }
            on && skipped && /^   Loc: / { skipped = 0; next }
            on { skipped = 0; print }' "$ROOT/build/Testing/Temporary/LastTest.log" | tail -n 250
    done <"$ROOT/build/Testing/Temporary/LastTestsFailed.log"
fi
[ "$main_rc" -eq 0 ] && [ "$o0_rc" -eq 0 ]
