#!/usr/bin/env bash
# The host's resident memory: idle after its first requests, then with 1,000
# open keep-alive connections that have each had one answer.
#
#   bench/memory.sh [--connections N] [--no-write] [-- serve arguments]
set -euo pipefail
. "$(dirname "$0")/lib.sh"

CONNECTIONS=1000
WRITE=1
SERVE_ARGS=()
while [ $# -gt 0 ]; do
    case $1 in
    --connections) CONNECTIONS=$2; shift 2 ;;
    --no-write) WRITE=0; shift ;;
    --) shift; SERVE_ARGS=("$@"); break ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
    esac
done
[ "$CONNECTIONS" -le 5000 ] || { echo "at most 5000 connections" >&2; exit 2; }
[ -x "$BUILD_DIR/varnholt" ] || { echo "build first: $BUILD_DIR/varnholt is missing" >&2; exit 1; }
ulimit -n $((CONNECTIONS + 256)) 2>/dev/null || true

WORK=$(mktemp -d /tmp/varnholt-memory-XXXXXX)
PID=""
cleanup() {
    [ -n "$PID" ] && kill "$PID" 2>/dev/null && wait "$PID" 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT

# All the connections come from one address, past the default limit per address.
"$BUILD_DIR/varnholt" serve --listen 127.0.0.1:0 --store "$WORK/accounts.db" \
    --max-connections-per-address "$((CONNECTIONS + 64))" "${SERVE_ARGS[@]}" \
    >"$WORK/out" 2>"$WORK/err" &
PID=$!
URL=$(served_url "$WORK/out" "$WORK/err")
THREADS=$(awk '/^Threads:/ { print $2 }' /proc/$PID/status)

rss() { awk '/^VmRSS:/ { printf "%.1f", $2 / 1024 }' /proc/$PID/status; }

AUTH=$(printf 'Administrator:%s' "$(head -1 "$WORK/accounts.db.admin-password")" | base64 -w0)
FIGURES=$(python3 - "$URL" "$CONNECTIONS" "$PID" "$AUTH" <<'PY'
import socket, sys, time
url, count, pid, auth = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
host, port = url.removeprefix("http://").split(":")
request = (f"GET /varnholt?MfcISAPICommand=Display&DllName=/varnholt HTTP/1.1\r\n"
           f"Host: {host}:{port}\r\nAuthorization: Basic {auth}\r\n\r\n").encode()

def rss():
    for line in open(f"/proc/{pid}/status"):
        if line.startswith("VmRSS:"):
            return int(line.split()[1]) / 1024

def answer(sock):
    data = b""
    deadline = time.time() + 10
    while b"</body></html>" not in data and time.time() < deadline:
        if data.startswith(b"HTTP/1.1 ") and not data.startswith(b"HTTP/1.1 200"):
            raise SystemExit("refused: " + data[:40].decode(errors="replace"))
        chunk = sock.recv(65536)
        if not chunk:
            raise SystemExit("the server closed a connection")
        data += chunk

for _ in range(50):
    with socket.create_connection((host, int(port)), timeout=10) as s:
        s.sendall(request)
        answer(s)
time.sleep(0.5)
idle = rss()
socks = []
for _ in range(count):
    s = socket.create_connection((host, int(port)), timeout=10)
    s.sendall(request)
    answer(s)
    socks.append(s)
time.sleep(0.5)
busy = rss()
print(f"{idle:.1f} {busy:.1f}")
for s in socks:
    s.close()
PY
)
read -r IDLE BUSY <<<"$FIGURES"
met() { python3 -c "print('met' if $1 <= $2 else 'not met')"; }
REPORT="## Host memory (bench/memory.sh)

$(machine_line)

\`varnholt serve\` on a fresh embedded store with $THREADS threads (one per core by default), resident set (VmRSS) after 50 main-menu requests of the logged-on Administrator (HTTP Basic) on fresh connections, then with $CONNECTIONS keep-alive connections open, each after one main-menu answer.

| state | resident MB | target |
|---|---|---|
| idle | $IDLE | ≤ 30 MB: $(met "$IDLE" 30) |
| $CONNECTIONS open keep-alive connections | $BUSY | ≤ 100 MB: $(met "$BUSY" 100) |"
echo "$REPORT"
[ "$WRITE" -eq 1 ] && write_section memory <<<"$REPORT"
exit 0
