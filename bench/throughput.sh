#!/usr/bin/env bash
# Throughput of whole-stack pages against nginx serving the same bytes as a
# static file: same server cores, same client cores, interleaved rounds.
#
#   bench/throughput.sh [--rounds N] [--duration SECONDS] [--server-cores LIST]
#                       [--client-cores LIST] [--connections N] [--page NAME]...
#                       [--accounts N] [--no-write]
#
# Pages: menu (the main menu), detail (an account's detail page), users (the
# user list), groups (the group list); all three first by default. The
# server runs on a fresh store that fill_store gives --accounts numbered
# accounts (100); every request logs on as the Administrator with HTTP Basic,
# which the host's logon cache answers after the first. Extra arguments for
# `varnholt serve` can be given after --.
set -euo pipefail
. "$(dirname "$0")/lib.sh"

ROUNDS=5
DURATION=5
SERVER_CORES=0-3
CLIENT_CORES=4-7
CONNECTIONS=64
PAGES=()
ACCOUNTS=100
WRITE=1
SERVE_ARGS=()
while [ $# -gt 0 ]; do
    case $1 in
    --rounds) ROUNDS=$2; shift 2 ;;
    --duration) DURATION=$2; shift 2 ;;
    --server-cores) SERVER_CORES=$2; shift 2 ;;
    --client-cores) CLIENT_CORES=$2; shift 2 ;;
    --connections) CONNECTIONS=$2; shift 2 ;;
    --page) PAGES+=("$2"); shift 2 ;;
    --accounts) ACCOUNTS=$2; shift 2 ;;
    --no-write) WRITE=0; shift ;;
    --) shift; SERVE_ARGS=("$@"); break ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
    esac
done
[ ${#PAGES[@]} -eq 0 ] && PAGES=(menu detail users)
# Bounded: every wrk run stops after DURATION seconds.
[ "$ROUNDS" -le 50 ] && [ "$DURATION" -le 60 ] || { echo "at most 50 rounds of 60 s" >&2; exit 2; }

ensure_tools wrk wrk nginx nginx curl curl taskset util-linux python3 python3
NGINX=$(command -v nginx || echo /usr/sbin/nginx)
for program in varnholt bench/fill_store; do
    [ -x "$BUILD_DIR/$program" ] || { echo "build first: $BUILD_DIR/$program is missing" >&2; exit 1; }
done

SERVER_THREADS=$(count_cores "$SERVER_CORES")
CLIENT_THREADS=$(count_cores "$CLIENT_CORES")
WORK=$(mktemp -d /tmp/varnholt-bench-XXXXXX)
# nginx workers started by root run as nobody and must read the files.
chmod 755 "$WORK"
PIDS=()
trap stop_bench EXIT

page_query() {
    case $1 in
    menu) echo "MfcISAPICommand=Display&DllName=/varnholt" ;;
    users) echo "MfcISAPICommand=UserSelection" ;;
    groups) echo "MfcISAPICommand=GroupSelection" ;;
    detail) echo "MfcISAPICommand=UserDetail&Buffer=UserSelection&Selection=bench000042" ;;
    *) echo "unknown page $1" >&2; exit 2 ;;
    esac
}

# The module under the host.
STORE=$WORK/accounts.db
taskset -c "$SERVER_CORES" "$BUILD_DIR/varnholt" serve --listen 127.0.0.1:0 \
    --threads "$SERVER_THREADS" --store "$STORE" "${SERVE_ARGS[@]}" \
    >"$WORK/varnholt.out" 2>"$WORK/varnholt.err" &
PIDS+=($!)
VARNHOLT=$(served_url "$WORK/varnholt.out" "$WORK/varnholt.err")

# The new store's Administrator, and the accounts of the lists.
"$BUILD_DIR/bench/fill_store" "$STORE" "$STORE.admin-password" "$ACCOUNTS"
AUTH="Administrator:$(head -1 "$STORE.admin-password")"
CURL_AUTH=(-u "$AUTH")
WRK_AUTH=(-H "Authorization: Basic $(printf %s "$AUTH" | base64 -w0)")

# nginx serves each page's bytes, fetched from the module, as a file.
mkdir -p "$WORK/nginx/www" "$WORK/nginx/tmp"
for page in "${PAGES[@]}"; do
    curl -sf "${CURL_AUTH[@]}" -o "$WORK/nginx/www/$page.html" "$VARNHOLT/varnholt?$(page_query "$page")"
done
NGINX_PORT=$(free_port)
sed -e "s|@PREFIX@|$WORK/nginx|g" -e "s|@PORT@|$NGINX_PORT|g" -e "s|@WORKERS@|$SERVER_THREADS|g" \
    "$BENCH_DIR/nginx.conf.in" >"$WORK/nginx/nginx.conf"
taskset -c "$SERVER_CORES" "$NGINX" -p "$WORK/nginx" -c "$WORK/nginx/nginx.conf" \
    -g 'daemon off;' 2>"$WORK/nginx.err" &
PIDS+=($!)
for _ in $(seq 100); do
    curl -sf -o /dev/null "http://127.0.0.1:$NGINX_PORT/${PAGES[0]}.html" && break
    sleep 0.1
done
for page in "${PAGES[@]}"; do
    curl -sf "${CURL_AUTH[@]}" -o "$WORK/module.$page" "$VARNHOLT/varnholt?$(page_query "$page")"
    curl -sf -o "$WORK/nginx.$page" "http://127.0.0.1:$NGINX_PORT/$page.html"
    cmp -s "$WORK/module.$page" "$WORK/nginx.$page" || { echo "$page: bodies differ" >&2; exit 1; }
done

TABLE="| page | bytes | nginx req/s | Varnholt req/s | ratio (median of rounds) | ratios per round | median latency nginx / Varnholt (ms) |
|---|---|---|---|---|---|---|"
for page in "${PAGES[@]}"; do
    module_url="$VARNHOLT/varnholt?$(page_query "$page")"
    nginx_url="http://127.0.0.1:$NGINX_PORT/$page.html"
    compare_rounds "$page" "$nginx_url" "$module_url"
    TABLE+="
| $page | $(stat -c %s "$WORK/module.$page") | $(med "${reference_rps[@]}") | $(med "${module_rps[@]}") | **$(med "${ratios[@]}")** | ${ratios[*]} | $(med "${reference_ms[@]}") / $(med "${module_ms[@]}") |"
done

REPORT="## Throughput against nginx (bench/throughput.sh)

$(machine_line)

Server cores $SERVER_CORES (Varnholt --threads $SERVER_THREADS, nginx worker_processes $SERVER_THREADS), wrk on cores $CLIENT_CORES (-t$CLIENT_THREADS -c$CONNECTIONS keep-alive), $ROUNDS interleaved rounds of $DURATION s per page. Varnholt: the whole stack on a fresh embedded store with $ACCOUNTS numbered accounts besides the built-in ones, every request with HTTP Basic credentials of the Administrator (the logon cache answers all but the first); nginx: the module's own bytes of each page as a static file, without credentials. The machine is shared with other engineers' builds: the cores are pinned and the rounds interleaved so that load hits both servers alike; compare the ratio, not the absolute figures.

$TABLE"
echo "$REPORT"
[ "$WRITE" -eq 1 ] && write_section throughput <<<"$REPORT"
exit 0
