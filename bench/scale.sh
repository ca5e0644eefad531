#!/usr/bin/env bash
# The user and group lists over many accounts (build/bench/list_scale),
# pinned to one core set, with the targets checked.
#
#   bench/scale.sh [--cores LIST] [--filter REGEX] [--no-write]
set -euo pipefail
. "$(dirname "$0")/lib.sh"

CORES=0-3
FILTER=.
WRITE=1
while [ $# -gt 0 ]; do
    case $1 in
    --cores) CORES=$2; shift 2 ;;
    --filter) FILTER=$2; shift 2 ;;
    --no-write) WRITE=0; shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
    esac
done
PROGRAM=$BUILD_DIR/bench/list_scale
[ -x "$PROGRAM" ] || { echo "build first (needs libbenchmark-dev): $PROGRAM is missing" >&2; exit 1; }
WORK=$(mktemp -d /tmp/varnholt-scale-XXXXXX)
trap 'rm -rf "$WORK"' EXIT

taskset -c "$CORES" "$PROGRAM" --benchmark_filter="$FILTER" --benchmark_format=json \
    >"$WORK/scale.json"
TABLE=$(python3 - "$WORK/scale.json" <<'PY'
import json, sys
runs = json.load(open(sys.argv[1]))["benchmarks"]
median = {}
for run in runs:
    if run.get("aggregate_name") == "median":
        name, size = run["run_name"].split("/")[:2]
        median[(name, int(size))] = (run["real_time"], run.get("page_bytes", 0))
print("| list | entries | median time (ms) | page bytes | target |")
print("|---|---|---|---|---|")
for (name, size), (ms, size_bytes) in sorted(median.items()):
    target = ""
    if size == 10000:
        # The user list's first render has the tighter bound.
        bound = 12 if name == "UserList" else 25
        target = f"≤ {bound} ms: " + ("met" if ms <= bound else "not met")
    if name == "UserList" and size == 100000 and (name, 10000) in median:
        ratio = ms / median[(name, 10000)][0]
        target = f"≤ 11× the 10,000 list: {ratio:.1f}×, " + ("met" if ratio <= 11 else "not met")
    print(f"| {name} | {size} | {ms:.2f} | {int(size_bytes)} | {target} |")
PY
)
REPORT="## Lists over many accounts (bench/scale.sh)

$(machine_line)

build/bench/list_scale pinned to cores $CORES: whole \`UserSelection\` / \`GroupSelection\` requests through \`HandleRequest\` over the embedded database (numbered accounts besides the built-in ones; groups half local, half global), from the request to the last byte handed to the web server; median of 5 repetitions. The machine is shared with other engineers' builds.

$TABLE"
echo "$REPORT"
[ "$WRITE" -eq 1 ] && write_section scale <<<"$REPORT"
exit 0
