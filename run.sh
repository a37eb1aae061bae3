#!/bin/bash
# Install what is missing, build, and start Tarvik from its installation folder.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")" && pwd)
# Only the program and its installation: tests and benchmarks are test.sh's.
"$ROOT/tools/prepare.sh" tarvik_installation
cd "$ROOT/build/tarvik/bin"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: starting Tarvik under xvfb-run (a virtual X server)."
  exec xvfb-run -a -s "-screen 0 1600x1000x24" ./tarvik "$@"
fi
exec ./tarvik "$@"
