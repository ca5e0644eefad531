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
