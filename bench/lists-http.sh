#!/usr/bin/env bash
# The user list and the group list over many accounts through the whole
# stack: request to last byte over HTTP, beside the same lists in-process.
#
#   bench/lists-http.sh [--users N] [--groups N] [--runs N] [--cores LIST]
#                       [--client-cores LIST] [--no-write]
#
# The server runs on a fresh store that fill_store gives --users numbered
# accounts and --groups groups (10,000 each by default); each list is asked
# for --runs times (21) by curl, one request after another on a new
# connection each, with the Administrator's credentials, and the median of
# the time from the request sent to its last byte received is taken. Then
# build/bench/list_scale measures the same sizes in-process
# (HandleRequest to the last byte handed to the web server), on the same
# cores, while the server idles.
set -euo pipefail
. "$(dirname "$0")/lib.sh"

USER_COUNT=10000
GROUP_COUNT=10000
RUNS=21
CORES=0-3
CLIENT_CORES=4-7
WRITE=1
while [ $# -gt 0 ]; do
    case $1 in
    --users) USER_COUNT=$2; shift 2 ;;
    --groups) GROUP_COUNT=$2; shift 2 ;;
    --runs) RUNS=$2; shift 2 ;;
    --cores) CORES=$2; shift 2 ;;
    --client-cores) CLIENT_CORES=$2; shift 2 ;;
    --no-write) WRITE=0; shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
    esac
done
[ "$RUNS" -le 1000 ] || { echo "at most 1000 runs" >&2; exit 2; }

ensure_tools curl curl taskset util-linux python3 python3
for program in varnholt bench/fill_store; do
    [ -x "$BUILD_DIR/$program" ] || { echo "build first: $BUILD_DIR/$program is missing" >&2; exit 1; }
done
THREADS=$(count_cores "$CORES")
WORK=$(mktemp -d /tmp/varnholt-bench-lists-XXXXXX)
PIDS=()
trap stop_bench EXIT

STORE=$WORK/accounts.db
taskset -c "$CORES" "$BUILD_DIR/varnholt" serve --listen 127.0.0.1:0 --threads "$THREADS" \
    --store "$STORE" >"$WORK/varnholt.out" 2>"$WORK/varnholt.err" &
PIDS+=($!)
VARNHOLT=$(served_url "$WORK/varnholt.out" "$WORK/varnholt.err")
echo "adding $USER_COUNT accounts and $GROUP_COUNT groups" >&2
# The groups go straight into the file: before any request has read them.
"$BUILD_DIR/bench/fill_store" "$STORE" "$STORE.admin-password" "$USER_COUNT" --groups "$GROUP_COUNT"
AUTH="Administrator:$(head -1 "$STORE.admin-password")"

# Prints "median-ms bytes" of RUNS requests for the query.
time_page() {
    local url="$VARNHOLT/varnholt?$1" bytes
    bytes=$(curl -sf -u "$AUTH" -o /dev/null -w '%{size_download}' "$url")
    curl -sf -u "$AUTH" -o /dev/null "$url"
    for _ in $(seq "$RUNS"); do
        taskset -c "$CLIENT_CORES" curl -sf -u "$AUTH" -o /dev/null \
            -w '%{time_pretransfer} %{time_total}\n' "$url"
    done | awk '{ printf "%.3f\n", ($2 - $1) * 1000 }' | median | tr '\n' ' '
    echo "$bytes"
}
read -r users_ms users_bytes < <(time_page "MfcISAPICommand=UserSelection")
read -r groups_ms groups_bytes < <(time_page "MfcISAPICommand=GroupSelection")

# The same sizes in-process, when list_scale was built (libbenchmark-dev).
inproc_users="" inproc_groups=""
if [ -x "$BUILD_DIR/bench/list_scale" ]; then
    taskset -c "$CORES" "$BUILD_DIR/bench/list_scale" \
        --benchmark_filter="UserList/$USER_COUNT/|GroupList/$GROUP_COUNT/" --benchmark_format=json \
        >"$WORK/scale.json" 2>/dev/null || true
    read -r inproc_users inproc_groups < <(python3 - "$WORK/scale.json" "$USER_COUNT" "$GROUP_COUNT" <<'PY'
import json, sys
try:
    runs = json.load(open(sys.argv[1]))["benchmarks"]
except Exception:
    runs = []
found = {}
for run in runs:
    if run.get("aggregate_name") == "median":
        name, size = run["run_name"].split("/")[:2]
        found[(name, size)] = f'{run["real_time"]:.2f}'
print(found.get(("UserList", sys.argv[2]), "-"), found.get(("GroupList", sys.argv[3]), "-"))
PY
)
fi

target() { python3 -c "print('met' if $1 <= 25 else 'not met')"; }
REPORT="## Lists over many accounts through HTTP (bench/lists-http.sh)

$(machine_line)

\`varnholt serve\` on cores $CORES (--threads $THREADS) on a fresh store with $USER_COUNT numbered accounts and $GROUP_COUNT groups (half local, half global) besides the built-in ones; curl on cores $CLIENT_CORES, $RUNS requests one after another with the Administrator's credentials (the logon cache answers them), each on a new connection; the time from the request sent to its last byte received, median. In-process: build/bench/list_scale on the same cores, \`HandleRequest\` to the last byte handed to the web server, median of 5 repetitions.

| list | entries | page bytes | over HTTP, median (ms) | in-process, median (ms) | target (≤ 25 ms) |
|---|---|---|---|---|---|
| user list | $USER_COUNT | $users_bytes | $users_ms | ${inproc_users:--} | $( [ "$USER_COUNT" -eq 10000 ] && echo "over HTTP: $(target "$users_ms")" ) |
| group list | $GROUP_COUNT | $groups_bytes | $groups_ms | ${inproc_groups:--} | $( [ "$GROUP_COUNT" -eq 10000 ] && echo "over HTTP: $(target "$groups_ms")" ) |"
echo "$REPORT"
[ "$WRITE" -eq 1 ] && write_section lists-http <<<"$REPORT"
exit 0
