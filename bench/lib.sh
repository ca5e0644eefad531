# Helpers shared by the benchmark scripts; sourced, never run.

BENCH_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ROOT_DIR=$(cd "$BENCH_DIR/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT_DIR/build}
RESULTS=${RESULTS:-$BENCH_DIR/RESULTS.md}

# Installs the Debian packages that provide the named commands when missing.
# Arguments are pairs: command package.
ensure_tools() {
    local missing=()
    while [ $# -ge 2 ]; do
        command -v "$1" >/dev/null 2>&1 || [ -x "/usr/sbin/$1" ] || missing+=("$2")
        shift 2
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "installing ${missing[*]}" >&2
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq && $sudo apt-get install -y -qq "${missing[@]}"
}

# The EXIT trap of a benchmark: stops the processes in PIDS and removes its
# folder WORK, which KEEP_WORK=1 keeps for a look afterwards.
stop_bench() {
    for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
    [ -n "${KEEP_WORK:-}" ] && echo "kept $WORK" >&2 || rm -rf "$WORK"
}

# The URL that `varnholt serve` prints into the file OUT once it serves;
# stops the script with the server's ERR when none comes within 10 s.
served_url() {
    local out=$1 err=$2 url
    for _ in $(seq 100); do
        grep -q 'serving at' "$out" 2>/dev/null && break
        sleep 0.1
    done
    url=$(grep -o 'http://[0-9.:]*' "$out" | head -1)
    [ -n "$url" ] || { cat "$err" >&2; exit 1; }
    echo "$url"
}

# A TCP port on 127.0.0.1 that was free a moment ago.
free_port() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()'
}

# Number of cores in a taskset list such as 0-3,8.
count_cores() {
    python3 -c '
import sys
n = 0
for part in sys.argv[1].split(","):
    a, _, b = part.partition("-")
    n += (int(b) - int(a) + 1) if b else 1
print(n)' "$1"
}

median() {
    sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) exit; if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Prints "requests-per-second median-latency-ms" of one wrk run against url
# for seconds, pinned to CLIENT_CORES with CLIENT_THREADS threads and
# CONNECTIONS keep-alive connections, sending the headers of WRK_AUTH (an
# array, may be empty). Stops the script when wrk reports errors.
run_wrk() {
    local url=$1 seconds=$2 out
    out=$(taskset -c "$CLIENT_CORES" wrk -t"$CLIENT_THREADS" -c"$CONNECTIONS" -d"${seconds}s" \
        --latency "${WRK_AUTH[@]}" "$url")
    if grep -q 'Non-2xx\|Socket errors' <<<"$out"; then
        echo "wrk reported errors for $url:" >&2
        echo "$out" >&2
        exit 1
    fi
    awk '/Requests\/sec:/ { rps = $2 }
         /^ +50%/ { v = $2; if (v ~ /us$/) ms = v / 1000; else if (v ~ /ms$/) ms = v + 0; else ms = v * 1000 }
         END { printf "%s %.3f\n", rps, ms }' <<<"$out"
}

# ROUNDS rounds of DURATION seconds against a reference URL and the
# module's URL, after a warm-up second of each; rounds alternate which goes
# first, so drift hits both alike. Fills the arrays ratios (module /
# reference), module_rps, reference_rps, module_ms and reference_ms, and
# prints each round, headed by label, on standard error.
compare_rounds() {
    local label=$1 reference_url=$2 module_url=$3 round n nl m ml r
    run_wrk "$module_url" 1 >/dev/null
    run_wrk "$reference_url" 1 >/dev/null
    ratios=() module_rps=() reference_rps=() module_ms=() reference_ms=()
    for round in $(seq "$ROUNDS"); do
        if [ $((round % 2)) -eq 1 ]; then
            read -r n nl < <(run_wrk "$reference_url" "$DURATION")
            read -r m ml < <(run_wrk "$module_url" "$DURATION")
        else
            read -r m ml < <(run_wrk "$module_url" "$DURATION")
            read -r n nl < <(run_wrk "$reference_url" "$DURATION")
        fi
        r=$(python3 -c "print(f'{$m / $n:.3f}')")
        echo "$label round $round: reference $n req/s, module $m req/s, ratio $r" >&2
        ratios+=("$r") module_rps+=("$m") reference_rps+=("$n") module_ms+=("$ml") reference_ms+=("$nl")
    done
}

med() { printf '%s\n' "$@" | median; }

machine_line() {
    local model
    model=$(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)
    echo "$(date -u +%Y-%m-%dT%H:%MZ), $(nproc) cores ($model), load $(cut -d' ' -f1-3 /proc/loadavg), commit $(git -C "$ROOT_DIR" rev-parse --short HEAD 2>/dev/null)"
}

# Replaces the section between <!-- NAME:begin --> and <!-- NAME:end --> of
# RESULTS.md with standard input, appending the section when it is missing.
write_section() {
    local name=$1 body
    body=$(cat)
    [ -f "$RESULTS" ] || printf '# Benchmark results\n\nWritten by the scripts in bench/; see bench/README.md.\n' >"$RESULTS"
    python3 - "$RESULTS" "$name" "$body" <<'PY'
import sys
path, name, body = sys.argv[1:4]
text = open(path).read()
begin, end = f"<!-- {name}:begin -->", f"<!-- {name}:end -->"
block = f"{begin}\n{body}\n{end}"
if begin in text and end in text:
    head, _, rest = text.partition(begin)
    _, _, tail = rest.partition(end)
    text = head + block + tail
else:
    text = text.rstrip("\n") + "\n\n" + block + "\n"
open(path, "w").write(text)
PY
}
