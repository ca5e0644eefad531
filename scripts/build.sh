#!/usr/bin/env bash
# Configures and builds into build/ (or $VARNHOLT_BUILD_DIR); further
# arguments go to cmake. Warnings stop the build when VARNHOLT_WERROR=ON
# (scripts/test.sh and CI set it). VARNHOLT_DEBUG_INFO=lines keeps line
# tables only (-g1), which CI sets: its builds are thrown away, and full
# debug information is a third of the build's time.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VARNHOLT_BUILD_DIR:-$root/build}"
flags=()
if [ "${VARNHOLT_DEBUG_INFO:-}" = lines ]; then
    flags=(-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
        -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG")
fi
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVARNHOLT_WERROR="${VARNHOLT_WERROR:-OFF}" "${flags[@]}" "$@" >/dev/null
cmake --build "$build" -j "$(nproc)"
