#!/usr/bin/env bash
# The main menu through Debian's apache2 with mod_varnholt and varnholt.so
# against the same apache2 serving the same bytes as a static file: one
# server, same run, same server cores, same client cores, interleaved rounds.
#
#   bench/apache.sh [--rounds N] [--duration SECONDS] [--server-cores LIST]
#                   [--client-cores LIST] [--connections N] [--no-write]
#
# Every request carries the Administrator's HTTP Basic credentials, which
# mod_auth_basic hands to the module's provider (the logon cache answers all
# but the first of each child); the static file needs none.
set -euo pipefail
. "$(dirname "$0")/lib.sh"

ROUNDS=5
DURATION=5
SERVER_CORES=0-3
CLIENT_CORES=4-7
CONNECTIONS=64
WRITE=1
while [ $# -gt 0 ]; do
    case $1 in
    --rounds) ROUNDS=$2; shift 2 ;;
    --duration) DURATION=$2; shift 2 ;;
    --server-cores) SERVER_CORES=$2; shift 2 ;;
    --client-cores) CLIENT_CORES=$2; shift 2 ;;
    --connections) CONNECTIONS=$2; shift 2 ;;
    --no-write) WRITE=0; shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
    esac
done
# Bounded: every wrk run stops after DURATION seconds.
[ "$ROUNDS" -le 50 ] && [ "$DURATION" -le 60 ] || { echo "at most 50 rounds of 60 s" >&2; exit 2; }

ensure_tools wrk wrk curl curl taskset util-linux python3 python3 apache2 apache2 apxs apache2-dev
for file in mod_varnholt.so varnholt.so; do
    [ -f "$BUILD_DIR/$file" ] || { echo "build first: $BUILD_DIR/$file is missing" >&2; exit 1; }
done
APACHE="$(apxs -q SBINDIR)/$(apxs -q TARGET)"

SERVER_THREADS=$(count_cores "$SERVER_CORES")
CLIENT_THREADS=$(count_cores "$CLIENT_CORES")
WORK=$(mktemp -d /tmp/varnholt-bench-apache-XXXXXX)
# The children read the module and the static file; as root they run as
# www-data and own the database's folder.
chmod 755 "$WORK"
mkdir -p "$WORK/run" "$WORK/db" "$WORK/www"
USER_LINES=""
if [ "$(id -u)" -eq 0 ]; then
    chown www-data:www-data "$WORK/db"
    USER_LINES="User www-data
Group www-data"
fi
PID=""
cleanup() {
    if [ -n "$PID" ]; then
        kill "$PID" 2>/dev/null || true
        wait "$PID" 2>/dev/null || true
    fi
    [ -n "${KEEP_WORK:-}" ] && echo "kept $WORK" >&2 || rm -rf "$WORK"
}
trap cleanup EXIT

PORT=$(free_port)
# Connections are not spread evenly over the children; a child that runs out
# of threads closes idle keep-alive connections. Each child can take all.
THREADS=$CONNECTIONS
python3 - "$BENCH_DIR/apache.conf.in" "$WORK/httpd.conf" <<PY
import sys
text = open(sys.argv[1]).read()
for key, value in {"WORK": "$WORK", "PORT": "$PORT", "MODULES": "$(apxs -q LIBEXECDIR)",
                   "BUILD": "$BUILD_DIR", "CONF": "$ROOT_DIR/apache/varnholt.conf",
                   "CHILDREN": "$SERVER_THREADS", "THREADS": "$THREADS",
                   "WORKERS": "$((THREADS * SERVER_THREADS))", "USER": """$USER_LINES"""}.items():
    text = text.replace("@" + key + "@", value)
open(sys.argv[2], "w").write(text)
PY
taskset -c "$SERVER_CORES" "$APACHE" -f "$WORK/httpd.conf" -DFOREGROUND 2>"$WORK/apache.err" &
PID=$!
for _ in $(seq 100); do
    [ -f "$WORK/run/httpd.pid" ] && curl -s -o /dev/null "http://127.0.0.1:$PORT/" && break
    kill -0 "$PID" 2>/dev/null || { cat "$WORK/apache.err" "$WORK/error.log" >&2; exit 1; }
    sleep 0.1
done

AUTH="Administrator:$(head -1 "$WORK/db/accounts.db.admin-password")"
WRK_AUTH=(-H "Authorization: Basic $(printf %s "$AUTH" | base64 -w0)")
MODULE_URL="http://127.0.0.1:$PORT/varnholt?MfcISAPICommand=Display&DllName=/varnholt"
STATIC_URL="http://127.0.0.1:$PORT/static/menu.html"
curl -sf -u "$AUTH" -o "$WORK/www/menu.html" "$MODULE_URL"
chmod 644 "$WORK/www/menu.html"
curl -sf -u "$AUTH" -o "$WORK/module.menu" "$MODULE_URL"
curl -sf -o "$WORK/static.menu" "$STATIC_URL"
cmp -s "$WORK/module.menu" "$WORK/static.menu" || { echo "menu: bodies differ" >&2; exit 1; }

# Every child keeps its own logons, and the throttle lets one address check
# one password at a time: logons made one by one first, on connections of
# their own, so that wrk's first requests find them in every child.
for _ in $(seq $((4 * CONNECTIONS))); do
    curl -sf -u "$AUTH" -o /dev/null "$MODULE_URL" || true
done

compare_rounds menu "$STATIC_URL" "$MODULE_URL"

REPORT="## Apache httpd: the module against a static file (bench/apache.sh)

$(machine_line); $("$APACHE" -v | head -1 | sed 's/Server version: //')

One apache2 (mpm_event, $SERVER_THREADS children of $THREADS threads, pinned to cores $SERVER_CORES, no access log, unlimited keep-alive) serves both: the main menu through mod_varnholt and varnholt.so, configured by apache/varnholt.conf on a fresh embedded store, every request with the Administrator's HTTP Basic credentials checked by AuthBasicProvider varnholt (the logon cache answers all but the first of each child); and the module's own bytes of that page as a static file. wrk on cores $CLIENT_CORES (-t$CLIENT_THREADS -c$CONNECTIONS keep-alive), $ROUNDS interleaved rounds of $DURATION s. The machine is shared: compare the ratio, not the absolute figures.

| page | bytes | static req/s | module req/s | ratio (median of rounds) | ratios per round | median latency static / module (ms) |
|---|---|---|---|---|---|---|
| menu | $(stat -c %s "$WORK/module.menu") | $(med "${reference_rps[@]}") | $(med "${module_rps[@]}") | **$(med "${ratios[@]}")** | ${ratios[*]} | $(med "${reference_ms[@]}") / $(med "${module_ms[@]}") |"
echo "$REPORT"
[ "$WRITE" -eq 1 ] && write_section apache <<<"$REPORT"
exit 0
