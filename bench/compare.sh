#!/usr/bin/env bash
# Two or more builds of the whole stack against nginx in the same rounds:
# what one change buys, measured before and after in one run.
#
#   bench/compare.sh [--rounds N] [--duration SECONDS] [--page NAME]
#                    [--server-cores LIST] [--client-cores LIST] BUILD_DIR...
#
# Each BUILD_DIR is a build folder (varnholt, varnholt.so and the platform's
# shared libraries in it), for instance one per commit. Every server gets a
# fresh store with 100 numbered accounts (the first build's fill_store);
# the pages of all builds must be the same bytes, which nginx then serves as
# a static file. Each round runs nginx, every build (in the reverse order in
# even rounds) and nginx again; it prints each build's requests per second,
# its ratio to nginx (the mean of the round's two nginx runs) and its CPU
# time per request (user and system, from /proc), then the medians. Nothing
# is written to RESULTS.md.
set -euo pipefail
. "$(dirname "$0")/lib.sh"

ROUNDS=5
DURATION=4
PAGE=menu
SERVER_CORES=0-3
CLIENT_CORES=4-7
BUILDS=()
while [ $# -gt 0 ]; do
    case $1 in
    --rounds) ROUNDS=$2; shift 2 ;;
    --duration) DURATION=$2; shift 2 ;;
    --page) PAGE=$2; shift 2 ;;
    --server-cores) SERVER_CORES=$2; shift 2 ;;
    --client-cores) CLIENT_CORES=$2; shift 2 ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) BUILDS+=("$(cd "$1" && pwd)"); shift ;;
    esac
done
[ ${#BUILDS[@]} -ge 1 ] || { echo "give at least one build folder" >&2; exit 2; }
[ "$ROUNDS" -le 50 ] && [ "$DURATION" -le 60 ] || { echo "at most 50 rounds of 60 s" >&2; exit 2; }
case $PAGE in
menu) QUERY="MfcISAPICommand=Display&DllName=/varnholt" ;;
users) QUERY="MfcISAPICommand=UserSelection" ;;
groups) QUERY="MfcISAPICommand=GroupSelection" ;;
detail) QUERY="MfcISAPICommand=UserDetail&Buffer=UserSelection&Selection=bench000042" ;;
*) echo "unknown page $PAGE" >&2; exit 2 ;;
esac

ensure_tools wrk wrk nginx nginx curl curl taskset util-linux python3 python3
NGINX=$(command -v nginx || echo /usr/sbin/nginx)
SERVER_THREADS=$(count_cores "$SERVER_CORES")
CLIENT_THREADS=$(count_cores "$CLIENT_CORES")
WORK=$(mktemp -d /tmp/varnholt-bench-compare-XXXXXX)
chmod 755 "$WORK"
PIDS=()
trap stop_bench EXIT

URLS=() AUTHS=() SERVERS=()
for i in "${!BUILDS[@]}"; do
    build=${BUILDS[$i]}
    [ -x "$build/varnholt" ] || { echo "$build/varnholt is missing" >&2; exit 1; }
    mkdir "$WORK/$i"
    LD_LIBRARY_PATH="$build/platform/isapi:$build/platform/netapi" taskset -c "$SERVER_CORES" \
        "$build/varnholt" serve --listen 127.0.0.1:0 --threads "$SERVER_THREADS" \
        --store "$WORK/$i/accounts.db" >"$WORK/$i/out" 2>"$WORK/$i/err" &
    PIDS+=($!)
    SERVERS+=($!)
    url=$(served_url "$WORK/$i/out" "$WORK/$i/err")
    "${BUILDS[0]}/bench/fill_store" "$WORK/$i/accounts.db" "$WORK/$i/accounts.db.admin-password" 100
    auth="Administrator:$(head -1 "$WORK/$i/accounts.db.admin-password")"
    curl -sf -u "$auth" -o "$WORK/$i/page" "$url/varnholt?$QUERY"
    cmp -s "$WORK/0/page" "$WORK/$i/page" || { echo "${BUILDS[$i]}: the page differs" >&2; exit 1; }
    URLS+=("$url/varnholt?$QUERY")
    AUTHS+=("Authorization: Basic $(printf %s "$auth" | base64 -w0)")
done

mkdir -p "$WORK/nginx/www" "$WORK/nginx/tmp"
cp "$WORK/0/page" "$WORK/nginx/www/page.html"
chmod -R 755 "$WORK/nginx"
NGINX_PORT=$(free_port)
sed -e "s|@PREFIX@|$WORK/nginx|g" -e "s|@PORT@|$NGINX_PORT|g" -e "s|@WORKERS@|$SERVER_THREADS|g" \
    "$BENCH_DIR/nginx.conf.in" >"$WORK/nginx/nginx.conf"
taskset -c "$SERVER_CORES" "$NGINX" -p "$WORK/nginx" -c "$WORK/nginx/nginx.conf" \
    -g 'daemon off;' 2>"$WORK/nginx.err" &
NGINX_PID=$!
PIDS+=("$NGINX_PID")
NGINX_URL="http://127.0.0.1:$NGINX_PORT/page.html"
for _ in $(seq 100); do
    curl -sf -o /dev/null "$NGINX_URL" && break
    sleep 0.1
done
NGINX_WORKERS=$(pgrep -P "$NGINX_PID" | tr '\n' ' ')

cpu_ticks() {
    python3 - "$@" <<'PY'
import glob, sys
total = 0
for pid in sys.argv[1:]:
    for stat in glob.glob(f"/proc/{pid}/task/*/stat"):
        fields = open(stat).read().rsplit(")", 1)[1].split()
        total += int(fields[11]) + int(fields[12])
print(total)
PY
}

# run URL HEADER PID... prints "requests-per-second cpu-us-per-request".
run() {
    local url=$1 header=$2 before after out
    shift 2
    before=$(cpu_ticks "$@")
    out=$(taskset -c "$CLIENT_CORES" wrk -t"$CLIENT_THREADS" -c64 -d"${DURATION}s" -H "$header" "$url")
    after=$(cpu_ticks "$@")
    if grep -q 'Non-2xx\|Socket errors' <<<"$out"; then
        echo "wrk reported errors for $url:" >&2
        echo "$out" >&2
        exit 1
    fi
    awk -v ticks=$((after - before)) -v hz="$(getconf CLK_TCK)" \
        '/requests in/ { n = $1 } /Requests\/sec:/ { rps = $2 }
         END { printf "%s %.2f\n", rps, ticks / hz / n * 1e6 }' <<<"$out"
}

run "$NGINX_URL" "X-Bench: nginx" $NGINX_WORKERS >/dev/null
for i in "${!BUILDS[@]}"; do run "${URLS[$i]}" "${AUTHS[$i]}" "${SERVERS[$i]}" >/dev/null; done
declare -A RATIO CPU
for round in $(seq "$ROUNDS"); do
    order=("${!BUILDS[@]}")
    if [ $((round % 2)) -eq 0 ]; then
        order=($(printf '%s\n' "${order[@]}" | tac))
    fi
    read -r n1 c1 < <(run "$NGINX_URL" "X-Bench: nginx" $NGINX_WORKERS)
    declare -A RPS=() USED=()
    for i in "${order[@]}"; do
        read -r RPS[$i] USED[$i] < <(run "${URLS[$i]}" "${AUTHS[$i]}" "${SERVERS[$i]}")
    done
    read -r n2 c2 < <(run "$NGINX_URL" "X-Bench: nginx" $NGINX_WORKERS)
    line="round $round: nginx $(python3 -c "print(round(($n1 + $n2) / 2))") req/s, $(python3 -c "print(f'{($c1 + $c2) / 2:.2f}')") us"
    for i in "${!BUILDS[@]}"; do
        RATIO[$round,$i]=$(python3 -c "print(f'{2 * ${RPS[$i]} / ($n1 + $n2):.3f}')")
        CPU[$round,$i]=${USED[$i]}
        line+=" | ${BUILDS[$i]}: ${RPS[$i]} req/s ${RATIO[$round,$i]}x ${USED[$i]} us"
    done
    echo "$line"
done
echo "page $PAGE, $ROUNDS rounds of $DURATION s, server cores $SERVER_CORES, wrk on $CLIENT_CORES:"
for i in "${!BUILDS[@]}"; do
    ratios=() cpus=()
    for round in $(seq "$ROUNDS"); do
        ratios+=("${RATIO[$round,$i]}")
        cpus+=("${CPU[$round,$i]}")
    done
    echo "  ${BUILDS[$i]}: ratio $(printf '%s\n' "${ratios[@]}" | median)x (${ratios[*]}), CPU per request $(printf '%s\n' "${cpus[@]}" | median) us"
done
