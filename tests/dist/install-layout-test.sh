#!/usr/bin/env bash
# Installs the build in $1 into a scratch prefix and checks the layout: the
# program in bin/, the modules, the helper and the libraries in lib/varnholt/,
# the man page, the unit (naming the installed program and configuration
# file), the configuration and the logrotate rule in PREFIX/etc. Then the
# installed program, away from the build, serves the real module from
# lib/varnholt to a logged-on Administrator. $2 is "no" for a build without
# the Apache module.
set -euo pipefail
build="$1"
apache_module="${2:-yes}"
prefix="$(mktemp -d /tmp/varnholt-install-XXXXXX)"
server=""
cleanup() {
    if [ -n "$server" ]; then
        kill "$server" 2>/dev/null || true
        wait "$server" 2>/dev/null || true
    fi
    rm -rf "$prefix"
}
trap cleanup EXIT
fail() {
    echo "install-layout-test: $*" >&2
    exit 1
}

cmake --install "$build" --prefix "$prefix" >/dev/null
expected=(
    bin/varnholt
    lib/varnholt/varnholt.so
    lib/varnholt/libvarnholt-isapi.so
    lib/varnholt/libvarnholt-netapi.so
    share/man/man8/varnholt.8.gz
    share/doc/varnholt/copyright
    lib/systemd/system/varnholt.service
    etc/varnholt/varnholt.conf
    etc/logrotate.d/varnholt
)
[ "$apache_module" = no ] || expected+=(lib/varnholt/mod_varnholt.so)
for path in "${expected[@]}"; do
    [ -f "$prefix/$path" ] || fail "no $path in the install"
done
grep -qx "ExecStart=$prefix/bin/varnholt serve --config $prefix/etc/varnholt/varnholt.conf" \
    "$prefix/lib/systemd/system/varnholt.service" || fail "the unit does not name the install"
[ ! -e "$prefix/lib/varnholt/varnholt" ] || fail "the program is in lib/varnholt as well"

store="$prefix/accounts.db"
out="$prefix/serve.out"
(cd / && exec "$prefix/bin/varnholt" serve --listen 127.0.0.1:0 --store "$store") >"$out" 2>&1 &
server=$!
url=""
for _ in $(seq 100); do
    url="$(grep -o 'http://[^ ]*[^/]' "$out" || true)"
    [ -n "$url" ] && break
    kill -0 "$server" 2>/dev/null || break
    sleep 0.1
done
[ -n "$url" ] || fail "the installed program did not serve: $(cat "$out")"
page="$(curl -s -u "Administrator:$(cat "$store.admin-password")" \
    "$url/varnholt?MfcISAPICommand=Display&DllName=%2Fvarnholt")"
[[ "$page" == *"Please choose"* ]] || fail "no main menu from the installed module: $page"
echo "install-layout-test: passed"
