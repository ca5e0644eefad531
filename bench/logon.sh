#!/usr/bin/env bash
# Uncached logons beside cached ones: does a yescrypt verification hold up
# the requests of other clients while it runs?
#
#   bench/logon.sh [--rounds N] [--duration SECONDS] [--server-cores LIST]
#                  [--client-cores LIST] [--connections N] [--logon-clients N]
#                  [--no-write]
#
# The server runs on a fresh store with accounts logon000000 ... whose
# passwords are hashed at the store's default cost (fill_store --logons).
# Rounds alternate two loads of the same length: wrk alone, with the
# Administrator's cached credentials on the main menu (the baseline), and the
# same wrk while --logon-clients clients (bench/support/logon_clients.py) ask
# for the main menu as a new account with every request, so that every one of
# their requests costs a yescrypt verification. The cost of one uncached
# logon is taken on the idle server first.
set -euo pipefail
. "$(dirname "$0")/lib.sh"

ROUNDS=5
DURATION=5
SERVER_CORES=0-3
CLIENT_CORES=4-7
CONNECTIONS=64
LOGON_CLIENTS=2
WRITE=1
while [ $# -gt 0 ]; do
    case $1 in
    --rounds) ROUNDS=$2; shift 2 ;;
    --duration) DURATION=$2; shift 2 ;;
    --server-cores) SERVER_CORES=$2; shift 2 ;;
    --client-cores) CLIENT_CORES=$2; shift 2 ;;
    --connections) CONNECTIONS=$2; shift 2 ;;
    --logon-clients) LOGON_CLIENTS=$2; shift 2 ;;
    --no-write) WRITE=0; shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
    esac
done
[ "$ROUNDS" -le 50 ] && [ "$DURATION" -le 60 ] || { echo "at most 50 rounds of 60 s" >&2; exit 2; }

ensure_tools wrk wrk curl curl taskset util-linux python3 python3
for program in varnholt bench/fill_store; do
    [ -x "$BUILD_DIR/$program" ] || { echo "build first: $BUILD_DIR/$program is missing" >&2; exit 1; }
done
SERVER_THREADS=$(count_cores "$SERVER_CORES")
CLIENT_THREADS=$(count_cores "$CLIENT_CORES")
WORK=$(mktemp -d /tmp/varnholt-bench-logon-XXXXXX)
PIDS=()
trap stop_bench EXIT

MENU="MfcISAPICommand=Display&DllName=/varnholt"
STORE=$WORK/accounts.db
# The cached and the logon clients all come from one address.
taskset -c "$SERVER_CORES" "$BUILD_DIR/varnholt" serve --listen 127.0.0.1:0 \
    --threads "$SERVER_THREADS" --store "$STORE" \
    --max-connections-per-address "$((CONNECTIONS + LOGON_CLIENTS + 8))" \
    >"$WORK/varnholt.out" 2>"$WORK/varnholt.err" &
SERVER=$!
PIDS+=("$SERVER")
VARNHOLT=$(served_url "$WORK/varnholt.out" "$WORK/varnholt.err")
URL="$VARNHOLT/varnholt"

# Enough accounts that no logon client ever uses one twice: a verification
# takes some 15-40 ms, so a client makes at most ~70 logons a second.
PER_ROUND=$((LOGON_CLIENTS * DURATION * 70 + 100))
LOGONS=$((PER_ROUND * ROUNDS + 200))
echo "adding $LOGONS logon accounts (one yescrypt hash each)" >&2
"$BUILD_DIR/bench/fill_store" "$STORE" "$STORE.admin-password" 100 --logons "$LOGONS"
AUTH="Administrator:$(head -1 "$STORE.admin-password")"
WRK_AUTH=(-H "Authorization: Basic $(printf %s "$AUTH" | base64 -w0)")
CLIENTS_PY=$BENCH_DIR/support/logon_clients.py

# The idle server: cached requests, then uncached logons one at a time.
curl -sf -u "$AUTH" -o /dev/null "$URL?$MENU"
cached_ms=$(for _ in $(seq 21); do
    curl -sf -u "$AUTH" -o /dev/null -w '%{time_pretransfer} %{time_total}\n' "$URL?$MENU"
done | awk '{ printf "%.3f\n", ($2 - $1) * 1000 }' | median)
read -r _ idle_logons idle_ms _ _ _ < <(taskset -c "$CLIENT_CORES" python3 "$CLIENTS_PY" \
    "$URL" "$MENU" 1 0 39 60)
[ "$idle_logons" -gt 0 ] || { echo "no uncached logon succeeded" >&2; exit 1; }

cpu_ticks() {
    python3 - "$1" <<'PY'
import glob, sys
total = 0
for stat in glob.glob(f"/proc/{sys.argv[1]}/task/*/stat"):
    fields = open(stat).read().rsplit(")", 1)[1].split()
    total += int(fields[11]) + int(fields[12])
print(total)
PY
}

# Prints "requests-per-second p50-ms p99-ms" of the cached clients.
run_wrk() {
    local out
    out=$(taskset -c "$CLIENT_CORES" wrk -t"$CLIENT_THREADS" -c"$CONNECTIONS" -d"${DURATION}s" \
        --latency "${WRK_AUTH[@]}" "$URL?$MENU")
    if grep -q 'Non-2xx\|Socket errors' <<<"$out"; then
        echo "wrk reported errors:" >&2
        echo "$out" >&2
        exit 1
    fi
    awk 'function ms(v) { if (v ~ /us$/) return v / 1000; if (v ~ /ms$/) return v + 0; return v * 1000 }
         /Requests\/sec:/ { rps = $2 } /^ +50%/ { p50 = ms($2) } /^ +99%/ { p99 = ms($2) }
         END { printf "%s %.3f %.3f\n", rps, p50, p99 }' <<<"$out"
}

# The cached clients together with the logon clients; prints the cached
# clients' figures, then the logons', then the server's CPU seconds.
run_loaded() {
    local first=$((40 + ($1 - 1) * PER_ROUND)) ticks0 ticks1
    local last=$((first + PER_ROUND - 1))
    ticks0=$(cpu_ticks "$SERVER")
    taskset -c "$CLIENT_CORES" python3 "$CLIENTS_PY" "$URL" "$MENU" "$LOGON_CLIENTS" \
        "$first" "$last" "$DURATION" >"$WORK/logons" &
    local clients=$!
    local cached
    cached=$(run_wrk)
    wait "$clients"
    ticks1=$(cpu_ticks "$SERVER")
    read -r _ count median p90 _ errors <"$WORK/logons"
    [ "$errors" -eq 0 ] || { echo "$errors uncached logons failed" >&2; exit 1; }
    echo "$cached $count $median $p90 $(((ticks1 - ticks0)))"
}

run_wrk >/dev/null
base_rps=() base_p50=() base_p99=() load_rps=() load_p50=() load_p99=() ratios=()
logon_rates=() logon_ms=() logon_p90=()
for round in $(seq "$ROUNDS"); do
    if [ $((round % 2)) -eq 1 ]; then
        read -r b50r b50 b99 < <(run_wrk)
        read -r lr l50 l99 count lmed lp90 _ < <(run_loaded "$round")
    else
        read -r lr l50 l99 count lmed lp90 _ < <(run_loaded "$round")
        read -r b50r b50 b99 < <(run_wrk)
    fi
    r=$(python3 -c "print(f'{$lr / $b50r:.3f}')")
    echo "round $round: cached alone $b50r req/s (p50 $b50 ms, p99 $b99 ms); with $LOGON_CLIENTS logon clients $lr req/s (p50 $l50 ms, p99 $l99 ms), ratio $r; $count logons, median $lmed ms" >&2
    base_rps+=("$b50r") base_p50+=("$b50") base_p99+=("$b99")
    load_rps+=("$lr") load_p50+=("$l50") load_p99+=("$l99") ratios+=("$r")
    logon_rates+=("$(python3 -c "print(f'{$count / $DURATION:.1f}')")") logon_ms+=("$lmed") logon_p90+=("$lp90")
done
med() { printf '%s\n' "$@" | median; }

REPORT="## Uncached logons beside cached ones (bench/logon.sh)

$(machine_line)

Server cores $SERVER_CORES (Varnholt --threads $SERVER_THREADS), clients on cores $CLIENT_CORES. Cached clients: wrk -t$CLIENT_THREADS -c$CONNECTIONS keep-alive on the main menu with the Administrator's credentials (the logon cache answers them). Logon clients: $LOGON_CLIENTS keep-alive connections that ask for the main menu as another account with every request (accounts whose passwords were hashed at the store's default yescrypt cost), so that each of their requests is an uncached logon. $ROUNDS interleaved rounds of $DURATION s of each load; medians of the rounds.

One uncached logon on the idle server, request to last byte: **$idle_ms ms** (median of $idle_logons logons one after another), against $cached_ms ms for a cached one: the difference is the yescrypt verification (the logon also writes its last-logon time).

| load | cached req/s | cached p50 (ms) | cached p99 (ms) | uncached logons/s | uncached logon median / p90 (ms) |
|---|---|---|---|---|---|
| cached clients alone | $(med "${base_rps[@]}") | $(med "${base_p50[@]}") | $(med "${base_p99[@]}") | | |
| with $LOGON_CLIENTS logon clients | $(med "${load_rps[@]}") | $(med "${load_p50[@]}") | $(med "${load_p99[@]}") | $(med "${logon_rates[@]}") | $(med "${logon_ms[@]}") / $(med "${logon_p90[@]}") |

Cached throughput with the logons running, against alone: **$(med "${ratios[@]}")×** (per round: ${ratios[*]})."
echo "$REPORT"
[ "$WRITE" -eq 1 ] && write_section logon <<<"$REPORT"
exit 0
