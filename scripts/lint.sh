#!/usr/bin/env bash
# Checks the tree's form: every C++ file as .clang-format lays it out, and
# the product's sources (not the tests, benchmarks or fuzz targets) free of
# the findings of .clang-tidy. Needs a configured build for the compile
# commands: build/ (or $VARNHOLT_BUILD_DIR).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VARNHOLT_BUILD_DIR:-$root/build}"
cd "$root"
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
git ls-files '*.cpp' | grep -v -E '^(tests|bench|fuzz)/' |
    xargs -P "$(nproc)" -n 4 clang-tidy -p "$build" --quiet
