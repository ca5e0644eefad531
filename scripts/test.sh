#!/usr/bin/env bash
# Builds and runs every test.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-packages.sh"
"$root/scripts/build.sh"
ctest --test-dir "${VARNHOLT_BUILD_DIR:-$root/build}" --output-on-failure -j "$(nproc)"
