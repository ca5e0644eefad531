#!/usr/bin/env bash
# The Debian package on this machine, as an administrator lives with it:
# built from the build folder (cpack), installed, the service started with
# its unit, reached (health check, logon), reloaded, its log rotated, backed
# up and restored, and purged again. Needs root and a build (scripts/build.sh
# or scripts/test.sh; VARNHOLT_BUILD_DIR names another), and leaves the
# machine as it found it, but for the system user varnholt, which Debian's
# rules keep after a purge.
#
# Where systemd runs the machine, the unit is started with systemctl. Where
# it does not (a CI container), the unit's ExecStart runs as its User and
# Group, in its WorkingDirectory with its UMask, after the folders of its
# StateDirectory and LogsDirectory are made as systemd makes them; reload is
# then the unit's ExecReload signal, sent by the script.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VARNHOLT_BUILD_DIR:-$root/build}"
unit=/usr/lib/systemd/system/varnholt.service
conf=/etc/varnholt/varnholt.conf
state=/var/lib/varnholt
database=$state/varnholt.db
logs=/var/log/varnholt

fail() {
    echo "package-test: $*" >&2
    exit 1
}
[ "$(id -u)" = 0 ] || fail "needs root (it installs the package)"
[ -d "$build" ] || fail "no build in $build"
if dpkg-query -W -f '${Status}' varnholt 2>/dev/null | grep -q installed; then
    fail "a varnholt package is installed already; this test would replace it"
fi

work="$(mktemp -d /tmp/varnholt-package-XXXXXX)"
chmod 755 "$work"
server_pid=""
copy_pid=""
with_systemd=false
[ -d /run/systemd/system ] && with_systemd=true

cleanup() {
    for pid in "$copy_pid" "$server_pid"; do
        if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
            kill "$pid"
            wait "$pid" 2>/dev/null || true
        fi
    done
    if dpkg-query -W -f '${Status}' varnholt 2>/dev/null | grep -q installed; then
        dpkg --purge varnholt >/dev/null 2>&1 || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# Polls (at most 10 s) until FILE names the URL the server serves at.
served_url() {
    local file="$1"
    for _ in $(seq 100); do
        if grep -q "Varnholt is serving at" "$file" 2>/dev/null; then
            grep "Varnholt is serving at" "$file" | tail -1 | grep -o 'https\?://[^ ]*[^/]'
            return 0
        fi
        sleep 0.1
    done
    cat "$file" >&2 || true
    fail "the server did not start"
}

# A key of the unit's [Service] section.
unit_value() {
    sed -n "s/^$1=//p" "$unit" | tail -1
}

# Runs a command as the service's user, as the unit would. The user the
# package makes has no supplementary groups; clearing them asks no name
# service, which on a machine that asks a domain (winbind) can take long.
as_service() {
    setpriv --reuid="$(unit_value User)" --regid="$(unit_value Group)" --clear-groups \
        --no-new-privs -- "$@"
}

journal="$work/journal"
start_service() {
    : >"$journal"
    if $with_systemd; then
        systemctl restart varnholt.service
        # This start's lines alone: an earlier start named another port.
        local invocation
        invocation="$(systemctl show -p InvocationID --value varnholt.service)"
        for _ in $(seq 100); do
            journalctl -q -o cat "_SYSTEMD_INVOCATION_ID=$invocation" >"$journal" 2>/dev/null || true
            grep -q "Varnholt is serving at" "$journal" && break
            sleep 0.1
        done
        served_url "$journal" >"$work/url"
        server_pid="$(systemctl show -p MainPID --value varnholt.service)"
    else
        local user group
        user="$(unit_value User)"
        group="$(unit_value Group)"
        install -d -o "$user" -g "$group" -m "$(unit_value StateDirectoryMode)" \
            "/var/lib/$(unit_value StateDirectory)"
        install -d -o "$user" -g "$group" -m "$(unit_value LogsDirectoryMode)" \
            "/var/log/$(unit_value LogsDirectory)"
        # The unit's command line, split as systemd splits a line without quotes.
        local -a command
        read -r -a command <<<"$(unit_value ExecStart)"
        (
            cd "$(unit_value WorkingDirectory)"
            umask "$(unit_value UMask)"
            # The environment systemd gives a service of that user and folders.
            exec env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
                HOME="$(getent passwd "$user" | cut -d: -f6)" USER="$user" LOGNAME="$user" \
                SHELL="$(getent passwd "$user" | cut -d: -f7)" \
                STATE_DIRECTORY="/var/lib/$(unit_value StateDirectory)" \
                LOGS_DIRECTORY="/var/log/$(unit_value LogsDirectory)" \
                setpriv --reuid="$user" --regid="$group" --clear-groups --no-new-privs -- "${command[@]}"
        ) >"$journal" 2>&1 &
        server_pid=$!
        served_url "$journal" >"$work/url"
    fi
    url="$(cat "$work/url")"
}

stop_service() {
    if $with_systemd; then
        systemctl stop varnholt.service
    else
        kill "$server_pid"
        wait "$server_pid" || fail "the service did not stop cleanly on SIGTERM"
    fi
    server_pid=""
}

reload_service() {
    if $with_systemd; then
        systemctl reload varnholt.service
    else
        kill -HUP "$server_pid"
    fi
}

# HTTP status of a GET of the module's URL (after the mount) as NAME:PASSWORD.
status_as() {
    curl -s -o "$work/page" -w '%{http_code}' -u "$2" "$1/varnholt?$3"
}

menu="MfcISAPICommand=Display&DllName=%2Fvarnholt"
expect_status() {
    local got
    got="$(status_as "$1" "$2" "$3")"
    [ "$got" = "$4" ] || fail "GET ?$3 as ${2%%:*} answered $got, not $4"
}

echo "package-test: building the package"
(cd "$build" && cpack -G DEB -B "$work/deb" >/dev/null 2>&1) || fail "cpack failed"
package="$(ls "$work"/deb/varnholt_*.deb)"
dpkg -i "$package" >/dev/null 2>&1 || fail "dpkg -i $package failed"
dpkg -L varnholt >"$work/files"
getent passwd varnholt >/dev/null || fail "the package made no user varnholt"
# The program in bin finds its libraries in lib/varnholt.
[ "$(/usr/bin/varnholt --version)" = "varnholt $(dpkg-query -W -f '${Version}' varnholt)" ] ||
    fail "the installed program does not name the package's version"
[ -f "$unit" ] || fail "no unit at $unit"
# Where systemd cannot run the unit, it can still read it.
if command -v systemd-analyze >/dev/null; then
    systemd-analyze verify --man=no "$unit" >"$work/verify" 2>&1 || true
    [ ! -s "$work/verify" ] || fail "the unit does not verify: $(cat "$work/verify")"
fi

# Any free port: the test reads the one the server took from its output, and
# so also checks that the service reads its configuration file.
sed -i 's/^listen = .*/listen = 127.0.0.1:0/' "$conf"
if $with_systemd; then echo "package-test: starting the unit with systemctl"; else
    echo "package-test: no systemd: running the unit's ExecStart as its User"
fi
start_service
[ "$(curl -s "$url/healthz")" = ok ] || fail "the health check did not answer ok"
admin="Administrator:$(cat "$database.admin-password")"
[ "$(stat -c '%U %a' "$database.admin-password")" = "varnholt 600" ] ||
    fail "the Administrator's password file is not the service user's alone"
[ "$(stat -c '%U %a' "$database")" = "varnholt 600" ] || fail "the database is not private"
expect_status "$url" "$admin" "$menu" 200
grep -q "Please choose" "$work/page" || fail "the main menu did not come"
expect_status "$url" "Administrator:wrong" "$menu" 401

# An account with a password, as an administrator makes one.
expect_status "$url" "$admin" "MfcISAPICommand=UserDetailOption&Buffer=UserSelection&Selection=saveuser&Username=pkgtest&Fullname=Package+Test" 200
grep -q "has+been+created" "$work/page" || fail "the account was not created"
grep -q 'actor="Administrator" client="127.0.0.1" command=add-user target="pkgtest" result=0' \
    "$logs/audit.log" || fail "the audit log has no line of the creation"
printf 'First-pw-1\n' | as_service varnholt passwd pkgtest --store "$database" >/dev/null 2>&1
expect_status "$url" "pkgtest:First-pw-1" "$menu" 200

# Reload (SIGHUP) keeps the server, and reopens the access log.
reload_service
expect_status "$url" "$admin" "$menu" 200
[ -z "$server_pid" ] || kill -0 "$server_pid" || fail "the server did not survive the reload"
grep -q '"GET /varnholt?MfcISAPICommand=Display' "$logs/access.log" ||
    fail "the access log has no line of the requests"

# logrotate with the package's rule moves the log away; after the signal
# that its postrotate sends under systemd (sent here without), the server
# writes a new file.
logrotate -f -s "$work/logrotate.state" /etc/logrotate.d/varnholt
[ -f "$logs/access.log.1" ] || fail "logrotate did not rotate the access log"
$with_systemd || reload_service
for _ in $(seq 50); do
    curl -s -o /dev/null "$url/healthz"
    [ -s "$logs/access.log" ] && break
    sleep 0.1
done
grep -q "GET /healthz" "$logs/access.log" || fail "no new access log after the rotation"
kill -0 "$server_pid" 2>/dev/null || $with_systemd || fail "the server died in the rotation"

# A backup while the service runs; a second server opens the copy with
# every account.
as_service varnholt backup "$state/backup.db" --store "$database" >/dev/null 2>&1
mv "$state/backup.db" "$work/backup.db"
[ "$(stat -c '%U %a' "$work/backup.db")" = "varnholt 600" ] || fail "the backup is not private"
cp "$work/backup.db" "$work/copy.db"
/usr/bin/varnholt serve --listen 127.0.0.1:0 --store "$work/copy.db" >"$work/copy.out" 2>&1 &
copy_pid=$!
copy_url="$(served_url "$work/copy.out")"
expect_status "$copy_url" "$admin" "MfcISAPICommand=UserSelection" 200
grep -q ">pkgtest<" "$work/page" || fail "the copy lacks the account pkgtest"
expect_status "$copy_url" "pkgtest:First-pw-1" "$menu" 200
kill "$copy_pid"
wait "$copy_pid" || true
copy_pid=""

# The README's restore: a change after the backup is gone once the copy is
# back in place.
printf 'Second-pw-2\n' | as_service varnholt passwd pkgtest --store "$database" >/dev/null 2>&1
stop_service
mkdir "$work/old"
mv "$database" "$work/old/"
mv "$database-wal" "$database-shm" "$work/old/" 2>/dev/null || true
install -m 600 -o varnholt -g varnholt "$work/backup.db" "$database"
start_service
expect_status "$url" "pkgtest:First-pw-1" "$menu" 200
expect_status "$url" "pkgtest:Second-pw-2" "$menu" 401
stop_service

# Remove keeps the configuration, the database and the logs; purge leaves
# nothing of the package: its files, its configuration, its database and
# logs. The user varnholt stays, as Debian's rules ask.
dpkg --remove varnholt >/dev/null 2>&1 || fail "dpkg --remove failed"
for path in "$conf" "$database" "$logs/access.log"; do
    [ -e "$path" ] || fail "$path is gone after a remove"
done
[ ! -e /usr/bin/varnholt ] || fail "the program is left after a remove"
dpkg --purge varnholt >/dev/null 2>&1 || fail "dpkg --purge failed"
while read -r path; do
    [ -d "$path" ] && continue
    [ ! -e "$path" ] || fail "$path is left after the purge"
done <"$work/files"
for path in /etc/varnholt /etc/logrotate.d/varnholt "$state" "$logs" /usr/lib/varnholt "$unit"; do
    [ ! -e "$path" ] || fail "$path is left after the purge"
done
echo "package-test: passed"
