#!/usr/bin/env bash
# Follows the README's steps of "Apache httpd" as they are written, in a
# ServerRoot of its own: every command of the section's sh blocks runs in
# order, with these changes only, which keep the machine's own Apache and
# folders out of it:
#   - /etc/apache2, /etc/ssl, /usr/local and /var/lib/varnholt are folders
#     inside a temporary one (APACHE_CONFDIR and APACHE_STATE_DIRECTORY point
#     a2enmod, a2ensite and apache2ctl at the copy of /etc/apache2);
#   - port 8443 is a free port, listened on at 127.0.0.1 only (the copy's
#     ports.conf keeps none of the machine's ports), localhost is 127.0.0.1;
#   - sudo is left out (the script runs as root), sudo -u is setpriv (with
#     no supplementary groups, which www-data has none of: asking a name
#     service such as winbind for them can take long);
#   - `systemctl reload apache2` is the alternative the step names,
#     `apache2ctl graceful`: systemd's Apache is the machine's, not this one;
#   - `bash scripts/build.sh` is the build at hand ($VARNHOLT_BUILD_DIR, or
#     build/), and standard input gives a password where a step asks for one;
#   - after the example is copied into sites-available, the copy's paths are
#     changed to the temporary folder, as the README asks for an install
#     elsewhere.
# Then the server must answer over HTTPS with the password the last step set.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VARNHOLT_BUILD_DIR:-$root/build}"
new_password="Steps-pw-1"

fail() {
    echo "apache-steps-test: $*" >&2
    exit 1
}
[ "$(id -u)" = 0 ] || fail "needs root (Apache's children run as www-data)"
[ -x "$build/varnholt" ] || fail "no build in $build"

priv="$(mktemp -d /tmp/varnholt-apache-steps-XXXXXX)"
chmod 755 "$priv"
export APACHE_CONFDIR="$priv/etc/apache2"
export APACHE_STATE_DIRECTORY="$priv/var/lib/apache2"

cleanup() {
    if [ -f "$priv/run/apache2/apache2.pid" ]; then
        apache2ctl stop >/dev/null 2>&1 || true
        for _ in $(seq 100); do
            [ -f "$priv/run/apache2/apache2.pid" ] || break
            sleep 0.1
        done
    fi
    rm -rf "$priv"
}
trap cleanup EXIT

# A port nobody listens on at 127.0.0.1.
port=""
for _ in $(seq 50); do
    candidate=$((20000 + RANDOM % 20000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null; then
        port=$candidate
        break
    fi
done
[ -n "$port" ] || fail "no free port"

# The ServerRoot: Debian's configuration, its run, lock and log folders
# moved into the temporary folder, and none of its ports.
mkdir -p "$priv/etc" "$priv/run/apache2" "$priv/lock/apache2" "$priv/log/apache2" \
    "$priv/etc/ssl/private" "$priv/etc/ssl/certs"
cp -a /etc/apache2 "$priv/etc/apache2"
sed -i -e "s|/var/run/apache2|$priv/run/apache2|" -e "s|/var/lock/apache2|$priv/lock/apache2|" \
    -e "s|/var/log/apache2|$priv/log/apache2|" "$APACHE_CONFDIR/envvars"
sed -i -e '/^[[:space:]]*Listen /d' "$APACHE_CONFDIR/ports.conf"
rm -f "$APACHE_CONFDIR"/sites-enabled/*

relocated() {
    sed -e "s|/etc/apache2|$priv/etc/apache2|g" -e "s|/etc/ssl/|$priv/etc/ssl/|g" \
        -e "s|/usr/local|$priv/usr/local|g" -e "s|/var/lib/varnholt|$priv/var/lib/varnholt|g"
}

# One step of the README, as this test runs it.
rewritten() {
    relocated | sed -e 's|sudo -u \([a-z-]*\) |setpriv --reuid=\1 --regid=\1 --clear-groups -- |g' \
        -e 's|sudo ||g' -e 's|systemctl reload apache2|apache2ctl graceful|' \
        -e "s|cmake --install build |cmake --install \"$build\" |" \
        -e "s|Listen 8443|Listen 127.0.0.1:$port|" -e "s|8443|$port|g" \
        -e 's|https://localhost:|https://127.0.0.1:|g'
}

# The section's sh blocks, one command a line.
steps="$priv/steps"
awk '/^## Apache httpd/ { inside = 1; next }
     /^## / { inside = 0 }
     inside && /^```sh$/ { block = 1; next }
     inside && /^```$/ { block = 0; next }
     inside && block { print }' "$root/README.md" >"$steps"
[ -s "$steps" ] || fail "no steps found in the README's section \"Apache httpd\""

log="$priv/steps.log"
cd "$root"
while IFS= read -r step; do
    [ -n "$step" ] || continue
    if [ "$step" = "bash scripts/build.sh" ]; then
        echo "+ (the build at $build)" >>"$log"
        continue
    fi
    command="$(printf '%s\n' "$step" | rewritten)"
    echo "+ $command" >>"$log"
    printf '%s\n' "$new_password" | bash -c "set -e -o pipefail; $command" >>"$log" 2>&1 ||
        {
            cat "$log" >&2
            fail "the step failed: $step"
        }
    case "$step" in
    *"cp apache/varnholt.conf "*)
        site="$APACHE_CONFDIR/sites-available/varnholt.conf"
        relocated <"$site" >"$site.new" && mv "$site.new" "$site"
        ;;
    *"systemctl reload apache2"*)
        # apache2ctl returns as the start begins; a reader waits for the
        # server as well.
        for _ in $(seq 100); do
            [ -f "$priv/run/apache2/apache2.pid" ] &&
                (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
            sleep 0.1
        done
        ;;
    esac
done <"$steps"

grep -q "Please choose" "$log" || {
    cat "$log" >&2
    fail "the steps did not show the main menu"
}

# The password the last step set logs on, over HTTPS; the first one no
# longer does.
menu="https://127.0.0.1:$port/varnholt?MfcISAPICommand=Display&DllName=%2Fvarnholt"
status() {
    curl -sk -o /dev/null -w '%{http_code}' -u "$1" "$menu"
}
[ "$(status "Administrator:$new_password")" = 200 ] ||
    fail "the password set by varnholt passwd does not log on"
[ "$(status "Administrator:$(cat "$priv/var/lib/varnholt/accounts.db.admin-password")")" = 401 ] ||
    fail "the first password still logs on"
[ "$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$port/varnholt")" != 200 ] ||
    fail "the site answers plain HTTP"
echo "apache-steps-test: passed ($(grep -c '^+ ' "$log") steps)"
