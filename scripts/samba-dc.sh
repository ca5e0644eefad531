#!/usr/bin/env bash
# A throw-away Samba domain controller on loopback for the tests.
#
#   samba-dc.sh provision   make a new domain in $VARNHOLT_DC_DIR (removes an old one)
#   samba-dc.sh start       start it (provisions first when there is none) and wait until it answers
#   samba-dc.sh stop        stop it and wait until every one of its processes is gone
#   samba-dc.sh status      exit 0 when it answers an authenticated call
#   samba-dc.sh env         print the variables the tests read (VARNHOLT_SAMBA_*)
#
# Needs root (the domain controller binds port 445 and owns its files) and no
# systemd. Only one controller per machine at a time: winbindd's socket folder
# stays at its default. It listens on the loopback interface only.
set -euo pipefail

dir="${VARNHOLT_DC_DIR:-/tmp/varnholt-samba-dc}"
realm="VARNHOLT.TEST"
domain="VARNHOLT"
host_name="vhdc"
conf="$dir/etc/smb.conf"
pass_file="$dir/admin-password"

die() {
    echo "samba-dc: $*" >&2
    exit 1
}

need_root() {
    [ "$(id -u)" -eq 0 ] || die "must run as root"
    command -v samba-tool >/dev/null || die "samba-tool missing: apt-get install -y samba samba-ad-dc samba-ad-provision smbclient"
}

admin_password() {
    cat "$pass_file"
}

# Meets the default complexity rules whatever the random part is.
new_password() {
    echo "Vh-$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')-9a"
}

provision() {
    need_root
    stop_quietly
    rm -rf "$dir"
    mkdir -p "$dir"
    chmod 700 "$dir"
    local password
    password="$(new_password)"
    (
        umask 077
        echo "$password" >"$pass_file"
    )
    samba-tool domain provision --targetdir="$dir" --realm="$realm" --domain="$domain" \
        --server-role=dc --dns-backend=NONE --host-name="$host_name" \
        --adminpass="$password" \
        --option="interfaces = lo" --option="bind interfaces only = yes" \
        --option="pid directory = $dir/pid" --option="cache directory = $dir/cache" \
        --option="lock directory = $dir/lock" --option="state directory = $dir/state" \
        --option="log file = $dir/log/%m.log" \
        --option="ncalrpc dir = $dir/ncalrpc" --option="ntp signd socket directory = $dir/ntp_signd" \
        --option="disable spoolss = yes" >"$dir/provision.log" 2>&1 ||
        {
            cat "$dir/provision.log" >&2
            die "provision failed"
        }
    mkdir -p "$dir/pid" "$dir/cache" "$dir/log" "$dir/ncalrpc"
    mkdir -m 750 -p "$dir/ntp_signd"
    # Without these smbd starts a printing helper that outlives the server.
    # The endpoint ports stay above the system's range of ephemeral ports
    # (32768-60999), where a test's client connection could hold one.
    sed -i '/^\[global\]/a\	rpc start on demand helpers = no\n\tload printers = no\n\tprinting = bsd\n\trpc server dynamic port range = 61000-61999' "$conf"
    # The tests' passwords follow a simple length rule; complexity, history
    # and a minimum age would make their outcome depend on earlier runs.
    samba-tool domain passwordsettings set -s "$conf" --complexity=off --history-length=0 \
        --min-pwd-age=0 --max-pwd-age=0 --min-pwd-length=8 >>"$dir/provision.log" 2>&1 ||
        die "password settings failed (see $dir/provision.log)"
}

# An authenticated call, and the directory's port: the backend reads the
# directory too, whose server may come up after the RPC one.
answers() {
    [ -f "$pass_file" ] || return 1
    timeout 10 rpcclient 127.0.0.1 -s "$conf" -U "Administrator%$(admin_password)" \
        -c enumdomusers >/dev/null 2>&1 &&
        timeout 2 bash -c 'exec 3<>/dev/tcp/127.0.0.1/389' 2>/dev/null
}

start() {
    need_root
    [ -f "$conf" ] || provision
    if answers; then
        return 0
    fi
    # The controller outlives this script, so it keeps no descriptor of the
    # caller's beyond the standard three: a lock that the caller holds
    # while it starts the controller (flock LOCK samba-dc.sh start) would
    # otherwise stay held by the daemons until they stop.
    (
        for fd in /proc/self/fd/*; do
            fd=${fd##*/}
            [ "$fd" -gt 2 ] && eval "exec $fd>&-"
        done
        exec setsid samba -F -s "$conf" --debug-stdout >"$dir/log/samba.out" 2>&1 </dev/null
    ) &
    echo $! >"$dir/samba.pid"
    for _ in $(seq 1 300); do
        if answers; then
            return 0
        fi
        kill -0 "$(cat "$dir/samba.pid")" 2>/dev/null || {
            tail -30 "$dir/log/samba.out" >&2
            die "samba exited"
        }
        sleep 0.1
    done
    die "samba did not answer within 30 s (see $dir/log/samba.out)"
}

# Every pid that belongs to the controller: the main process and the
# daemons that wrote pid files (smbd and winbindd start sessions of their
# own), with everything in their sessions.
# The leaders are read once per stop (stop_leaders): the daemons remove
# their pid files as they exit, and a helper may outlive its leader.
controller_pids() {
    local leaders leader
    leaders="${stop_leaders:-$(cat "$dir/samba.pid" "$dir"/pid/*.pid 2>/dev/null || true)}"
    for leader in $leaders; do
        echo "$leader"
        ps -eo pid=,sid= | awk -v sid="$leader" '$2 == sid { print $1 }'
    done
}

alive() {
    local pid
    for pid in $(controller_pids | sort -u); do
        kill -0 "$pid" 2>/dev/null && return 0
    done
    return 1
}

stop_quietly() {
    [ -d "$dir" ] || return 0
    local main
    stop_leaders="$(cat "$dir/samba.pid" "$dir"/pid/*.pid 2>/dev/null | tr '\n' ' ' || true)"
    main="$(cat "$dir/samba.pid" 2>/dev/null || true)"
    [ -n "$main" ] && kill -TERM "$main" 2>/dev/null || true
    for _ in $(seq 1 100); do
        alive || break
        sleep 0.1
    done
    # Helpers that outlive the main process would keep its ports.
    local pid
    for pid in $(controller_pids | sort -u); do
        kill -TERM "$pid" 2>/dev/null || true
    done
    for _ in $(seq 1 50); do
        alive || break
        sleep 0.1
    done
    if alive; then
        # Only the controller's own processes, by pid.
        for pid in $(controller_pids | sort -u); do
            kill -KILL "$pid" 2>/dev/null || true
        done
    fi
    rm -f "$dir/samba.pid"
    stop_leaders=""
}

case "${1:-}" in
provision) provision ;;
start) start ;;
stop) stop_quietly ;;
status) answers ;;
env)
    echo "VARNHOLT_SAMBA_SERVER=127.0.0.1"
    echo "VARNHOLT_SAMBA_WORKGROUP=$domain"
    echo "VARNHOLT_SAMBA_REALM=$realm"
    echo "VARNHOLT_SAMBA_PASSWORD_FILE=$pass_file"
    ;;
*)
    echo "usage: $0 provision|start|stop|status|env" >&2
    exit 2
    ;;
esac
