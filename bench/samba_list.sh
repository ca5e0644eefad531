#!/usr/bin/env bash
# The user list of 1,000 domain accounts through Varnholt against
# `samba-tool user list` on the same domain controller, in the same run.
#
#   sudo bash bench/samba_list.sh [RUNS]        (default 10 runs of each)
#   ACCOUNTS=10000 sudo bash bench/samba_list.sh  (another number of accounts)
#
# Needs the test controller of scripts/samba-dc.sh (started, left running)
# and a build in $BUILD (default ./build) with the Samba backend. The
# accounts (vhbench-00000 ... vhbench-00999) are made in one transaction on the
# controller's own database before and removed after, also when the run is
# interrupted. Writes the figures into the "Samba" section of
# bench/RESULTS.md (only that section) unless NO_RESULTS=1.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$here/build}
runs=${1:-10}
accounts=${ACCOUNTS:-1000}
python=/usr/bin/python3 # the one samba-tool runs with, which has Samba's modules

eval "$(bash "$here/scripts/samba-dc.sh" env)"
dc_dir=$(dirname "$VARNHOLT_SAMBA_PASSWORD_FILE")
[ -r "$VARNHOLT_SAMBA_PASSWORD_FILE" ] || { echo "no controller: sudo bash scripts/samba-dc.sh start" >&2; exit 1; }
[ -x "$build/varnholt" ] && [ -x "$build/varnholt-samba-worker" ] ||
    { echo "build first, with samba-dev installed: $build/varnholt-samba-worker missing" >&2; exit 1; }

work=$(mktemp -d)
server_pid=
# The password goes to curl in a file only we can read and to samba-tool in
# its PASSWD variable, never on a command line.
PASSWD=$(cat "$VARNHOLT_SAMBA_PASSWORD_FILE")
export PASSWD
umask 077
printf 'user = "Administrator:%s"\n' "$PASSWD" >"$work/curl.conf"

accounts_on_controller() { # make N | remove
    "$python" - "$dc_dir" "$1" "${2:-0}" <<'EOF'
import sys
from samba.auth import system_session
from samba.param import LoadParm
from samba.samdb import SamDB
folder, action, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
lp = LoadParm()
lp.load(folder + "/etc/smb.conf")
db = SamDB(url=folder + "/private/sam.ldb", session_info=system_session(), lp=lp)
base = str(db.domain_dn())
db.transaction_start()
for old in db.search(base, expression="(sAMAccountName=vhbench-*)", attrs=["dn"]):
    db.delete(old.dn)
for i in range(count if action == "make" else 0):
    name = "vhbench-%05d" % i
    db.add({"dn": "CN=%s,CN=Users,%s" % (name, base), "objectClass": "user",
            "sAMAccountName": name, "displayName": "Bench User %d" % i,
            "description": "made by bench/samba_list.sh"})
db.transaction_commit()
EOF
}

cleanup() {
    if [ -n "$server_pid" ]; then
        kill -TERM "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
    fi
    accounts_on_controller remove || echo "could not remove the vhbench-* accounts" >&2
    rm -rf "$work"
}
trap cleanup EXIT

accounts_on_controller remove

"$build/varnholt" serve --samba "$VARNHOLT_SAMBA_SERVER" --samba-workgroup "$VARNHOLT_SAMBA_WORKGROUP" \
    --listen 127.0.0.1:0 >"$work/out" 2>"$work/err" &
server_pid=$!
for _ in $(seq 100); do
    grep -q '^Varnholt is serving at' "$work/out" && break
    sleep 0.1
done
base_url=$(sed -n 's/^Varnholt is serving at \(http[^ ]*\)$/\1/p' "$work/out")
[ -n "$base_url" ] || { cat "$work/err" >&2; exit 1; }
list_url="${base_url%/}/varnholt?MfcISAPICommand=UserSelection"

varnholt_list() { curl -sf -K "$work/curl.conf" "$list_url"; }
tool_list() { samba-tool user list -H "ldap://$VARNHOLT_SAMBA_SERVER" -U Administrator; }

# Milliseconds of each run, alternating the two so that both see the same
# controller state; the median of each.
now_ms() { echo $(($(date +%s%N) / 1000000)); }
median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
measure() { # STEM: leaves STEM.varnholt and STEM.tool
    : >"$work/$1.varnholt"
    : >"$work/$1.tool"
    for _ in $(seq "$runs"); do
        start=$(now_ms); varnholt_list >/dev/null; echo $(($(now_ms) - start)) >>"$work/$1.varnholt"
        start=$(now_ms); tool_list >/dev/null; echo $(($(now_ms) - start)) >>"$work/$1.tool"
    done
}

# First the controller with its own accounts only, what each costs before
# any list (the worker's start is not in it: the first call starts it).
varnholt_list >/dev/null
measure base
accounts_on_controller make "$accounts"

# Both see every account.
shown=$(varnholt_list | grep -c "<TD COLSPAN='5'>vhbench-" || true)
listed=$(tool_list | grep -c '^vhbench-' || true)
if [ "$shown" != "$accounts" ] || [ "$listed" != "$accounts" ]; then
    echo "expected $accounts accounts: Varnholt shows $shown, samba-tool lists $listed" >&2
    exit 1
fi
measure full

base_varnholt=$(median <"$work/base.varnholt")
base_tool=$(median <"$work/base.tool")
varnholt_ms=$(median <"$work/full.varnholt")
tool_ms=$(median <"$work/full.tool")
bytes=$(varnholt_list | wc -c)
ratio=$(awk -v a="$varnholt_ms" -v b="$tool_ms" 'BEGIN {printf "%.2f", a / b}')
per_account() { awk -v a="$1" -v b="$2" -v n="$accounts" 'BEGIN {printf "%.3f", (a - b) / n}'; }
marginal_ratio=$(awk -v a="$varnholt_ms" -v b="$base_varnholt" -v c="$tool_ms" -v d="$base_tool" \
    'BEGIN {printf (c > d) ? "%.2f" : "n/a", (a - b) / (c - d)}')

# The run of 1,000 accounts is the "Samba" section; another number has a
# section of its own.
heading="## Samba"
[ "$accounts" = 1000 ] || heading="## Samba, $accounts accounts"
report=$(cat <<EOF
$heading

\`bench/samba_list.sh $runs\` on $(date +%F), $(nproc) cores, Samba $(samba --version | sed 's/^Version //'),
the test controller of scripts/samba-dc.sh on 127.0.0.1 with $accounts extra accounts
(vhbench-*, made and removed by the script). Median of $runs runs each, wall clock of the
whole command, alternating.

| what | own accounts only | with $accounts more | per added account |
|---|---|---|---|
| Varnholt user list page (curl, Administrator, warm worker; $bytes bytes at $accounts) | $base_varnholt ms | $varnholt_ms ms | $(per_account "$varnholt_ms" "$base_varnholt") ms |
| \`samba-tool user list -H ldap://127.0.0.1\` (a fresh Python process each time) | $base_tool ms | $tool_ms ms | $(per_account "$tool_ms" "$base_tool") ms |

Ratio Varnholt / samba-tool with $accounts accounts: **$ratio** (of the time per added
account: $marginal_ratio). Varnholt's list comes from one search of the controller's
directory (LDAP, in the worker) and is rendered into one HTML page; samba-tool starts
Python and reads the names over LDAP, so most of its time is its own start.
EOF
)
echo "$report"
if [ "${NO_RESULTS:-0}" != 1 ]; then
    "$python" - "$here/bench/RESULTS.md" "$report" "$heading" <<'EOF'
import re, sys
path, section, heading = sys.argv[1], sys.argv[2].rstrip() + "\n", sys.argv[3]
try:
    text = open(path).read()
except FileNotFoundError:
    text = ""
# Only this run's section is replaced: from its heading to the next one, or
# to the marker of another script's part.
pattern = re.compile("^" + re.escape(heading) + r"\n.*?(?=^## |^<!-- |\Z)", re.S | re.M)
if pattern.search(text):
    text = pattern.sub(lambda _: section + "\n", text, count=1).rstrip() + "\n"
else:
    text = text.rstrip() + "\n\n" + section
open(path, "w").write(text)
EOF
fi
