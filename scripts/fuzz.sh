#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a while, starting from
# the checked-in corpus (new inputs go to a scratch copy).
#   scripts/fuzz.sh [SECONDS_PER_TARGET]   (default 60)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
build="${VARNHOLT_FUZZ_BUILD_DIR:-$root/build-fuzz}"
# The flags of scripts/sanitize.sh's address build, which shares the folder.
flags="-O1 -g1 -DNDEBUG"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DVARNHOLT_FUZZ=ON -DVARNHOLT_BENCH=OFF \
    -DVARNHOLT_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$flags" -DCMAKE_C_FLAGS_RELWITHDEBINFO="$flags" >/dev/null
cmake --build "$build" -j "$(nproc)" --target request_fuzzer decode_fuzzer encoders_fuzzer \
    basic_fuzzer menu_guard_fuzzer

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
jobs=$(( $(nproc) > 1 ? 2 : 1 ))
run() {
    local target="$1"
    mkdir -p "$scratch/$target"
    "$build/fuzz/${target}_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$scratch/$target-" \
        "$scratch/$target" "$root/fuzz/corpus/$target" >"$scratch/$target.log" 2>&1 || {
        echo "fuzzer $target failed:"; tail -50 "$scratch/$target.log"; return 1; }
    echo "fuzzer $target: $(grep -E 'stat::number_of_executed_units' "$scratch/$target.log" | awk '{print $2}') runs, no failure"
}
export -f run
export build scratch seconds root
printf '%s\n' request decode encoders basic menu_guard | xargs -P "$jobs" -I{} bash -c 'run {}'
