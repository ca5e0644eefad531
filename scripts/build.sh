#!/usr/bin/env bash
# Configures and builds into build/ (or $VARNHOLT_BUILD_DIR); further
# arguments go to cmake. Warnings stop the build when VARNHOLT_WERROR=ON
# (scripts/test.sh and CI set it).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VARNHOLT_BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVARNHOLT_WERROR="${VARNHOLT_WERROR:-OFF}" "$@" >/dev/null
cmake --build "$build" -j "$(nproc)"
