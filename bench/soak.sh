#!/usr/bin/env bash
# Load and soak of the real program and module: wrk against the main menu,
# the user list and a save/detail loop, on 2 and on 4 cores (taskset), with
# the resident memory sampled after a warm-up and at the end. Not a test:
# the figures go into bench/RESULTS.md under "Soak".
#   bench/soak.sh [SECONDS_PER_RUN] [BUILD_DIR]   (default 20 s, ./build)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-20}"
build="${2:-$root/build}"
port=18089
work="$(mktemp -d)"
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT

rss() { awk '/^VmRSS/ {print $2}' "/proc/$1/status"; }

cat >"$work/loop.lua" <<'LUA'
-- Alternates a save of one account's properties with its detail page.
local n = 0
request = function()
  n = n + 1
  if n % 2 == 0 then
    return wrk.format("GET", "/varnholt?MfcISAPICommand=UserDetailOption&Buffer=UserDetail&Selection=save&Username=soak&Fullname=Soak+" .. n .. "&Description=round+" .. n)
  end
  return wrk.format("GET", "/varnholt?MfcISAPICommand=UserDetail&Buffer=UserSelection&Selection=soak")
end
response = function(status) if status ~= 200 then wrk.thread:stop() end end
LUA

results="$work/results.md"
for cores in 2 4; do
    cpus="0-$((cores - 1))"
    store="$work/soak-$cores.db"
    taskset -c "$cpus" "$build/varnholt" serve --listen "127.0.0.1:$port" --store "$store" \
        --threads "$cores" >"$work/server.out" 2>&1 &
    pid=$!
    for _ in $(seq 100); do grep -q 'serving at' "$work/server.out" && break; sleep 0.1; done
    auth="Authorization: Basic $(printf 'Administrator:%s' "$(cat "$store.admin-password")" | base64 -w0)"
    base="http://127.0.0.1:$port/varnholt"
    curl -sf -H "$auth" "$base?MfcISAPICommand=UserDetailOption&Buffer=UserSelection&Selection=saveuser&Username=soak&Fullname=Soak&Description=x" >/dev/null
    for i in $(seq 50); do curl -sf -H "$auth" "$base?MfcISAPICommand=UserDetailOption&Buffer=UserSelection&Selection=saveuser&Username=user$i&Fullname=User+$i&Description=filler" >/dev/null; done
    # Warm-up, then the first sample.
    taskset -c "$cpus" wrk -t2 -c16 -d5s -H "$auth" "$base?MfcISAPICommand=Display&DllName=%2Fvarnholt" >/dev/null
    before=$(rss "$pid")
    run() { # name, then wrk's target and options
        local name="$1"; shift
        local out; out="$(taskset -c "$cpus" wrk -t2 -c32 -d"${seconds}s" -H "$auth" "$@")"
        local rps; rps="$(awk '/Requests\/sec/ {print $2}' <<<"$out")"
        local lat; lat="$(awk '/Latency/ {print $2; exit}' <<<"$out")"
        local errors; errors="$(awk '/Socket errors|Non-2xx/ {s = s $0 "; "} END {print s == "" ? "0" : s}' <<<"$out")"
        echo "| $cores | $name | $rps | $lat | $errors |" >>"$results"
    }
    run "main menu" "$base?MfcISAPICommand=Display&DllName=%2Fvarnholt"
    run "user list (51 users)" "$base?MfcISAPICommand=UserSelection"
    run "save/detail loop" -s "$work/loop.lua" "$base"
    after=$(rss "$pid")
    echo "| $cores | resident memory after warm-up / at the end | ${before} kB / ${after} kB | | |" >>"$results"
    kill -TERM "$pid"; wait "$pid" || true
done
{
    echo
    echo "## Soak"
    echo
    echo "\`bench/soak.sh $seconds\` on $(date -u +%Y-%m-%d), $(nproc) cores available, wrk -t2 -c32, ${seconds} s per run."
    echo
    echo "| cores | target | requests/s | mean latency | errors |"
    echo "|---|---|---|---|---|"
    cat "$results"
} | tee -a "$root/bench/RESULTS.md"
