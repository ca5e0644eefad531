#!/usr/bin/env bash
# Installs what building and running need, builds the programs (no tests)
# into build-run/ (or $VARNHOLT_RUN_BUILD_DIR), and starts the server on
# loopback with the account database ./varnholt.db (made on first start: the
# Administrator's password is then in ./varnholt.db.admin-password, as the
# server says). Arguments go to `varnholt serve`.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VARNHOLT_RUN_BUILD_DIR:-$root/build-run}"
"$root/scripts/install-packages.sh" packages-run.txt
VARNHOLT_BUILD_DIR="$build" "$root/scripts/build.sh" -DVARNHOLT_TESTS=OFF
exec "$build/varnholt" serve "$@"
