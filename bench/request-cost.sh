#!/usr/bin/env bash
# Instructions and heap allocations per request of the module, through
# HandleRequest with an in-memory request block (bench/RequestCost.cpp):
# the main menu, a user's detail page, the user list of 100 accounts and the
# group list of the built-in groups.
#
#   bench/request-cost.sh [--requests N] [--no-write]
set -euo pipefail
. "$(dirname "$0")/lib.sh"

REQUESTS=200
WRITE=1
while [ $# -gt 0 ]; do
    case $1 in
    --requests) REQUESTS=$2; shift 2 ;;
    --no-write) WRITE=0; shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
    esac
done
ensure_tools valgrind valgrind callgrind_annotate valgrind
PROGRAM=$BUILD_DIR/bench/request_cost
[ -x "$PROGRAM" ] || { echo "build first: $PROGRAM is missing" >&2; exit 1; }

WORK=$(mktemp -d /tmp/varnholt-cost-XXXXXX)
trap 'rm -rf "$WORK"' EXIT

# Allocations: the program counts them itself, outside valgrind.
ALLOCATIONS=$("$PROGRAM" --requests "$REQUESTS")
# Instructions: one callgrind dump per page, instrumentation on only while
# that page's requests run (the first, warming request excluded).
valgrind --tool=callgrind --instr-atstart=no --callgrind-out-file="$WORK/cg.out" \
    "$PROGRAM" --requests "$REQUESTS" >/dev/null 2>"$WORK/valgrind.err"

# The store's share: the account API calls, inclusive.
STORE_CALLS='NetUserEnum|NetUserGetInfo|NetGroupEnum|NetLocalGroupEnum|NetApiBufferFree'
TABLE="| page | instructions per request | of which in the account store | module alone |
|---|---|---|---|"
for dump in "$WORK"/cg.out.*; do
    page=$(sed -n 's/^desc: Trigger: Client Request: //p' "$dump")
    total=$(sed -n 's/^totals: //p' "$dump")
    store=$(callgrind_annotate --inclusive=yes --threshold=100 "$dump" 2>/dev/null |
        awk -v calls="^($STORE_CALLS)\$" '{ name = $3; sub(/^.*:/, "", name) }
             $3 ~ /^\// && name ~ calls { gsub(",", "", $1); if ($1 > m[name]) m[name] = $1 }
             END { for (n in m) s += m[n]; print s + 0 }')
    TABLE+="
| $page | $((total / REQUESTS)) | $((store / REQUESTS)) | $(((total - store) / REQUESTS)) |"
done

REPORT="## Cost per request (bench/request-cost.sh)

$(machine_line)

$REQUESTS requests per page through \`CAdminExtension::HandleRequest\` (bench/RequestCost.cpp), after one warming request; the request block only counts what is sent. Instructions from callgrind (repeatable, independent of load); the account store's share is the inclusive cost of the account API calls (SQLite included). Store: the embedded database with 100 numbered accounts besides the built-in ones.

$TABLE

Heap allocations (malloc, calloc, realloc and operator new of the request's thread):

$ALLOCATIONS"
echo "$REPORT"
[ "$WRITE" -eq 1 ] && write_section request-cost <<<"$REPORT"
exit 0
