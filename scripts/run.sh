#!/usr/bin/env bash
# Installs what is needed, builds, and starts the server on loopback with the
# account database ./varnholt.db (made on first start: the Administrator's
# password is then in ./varnholt.db.admin-password, as the server says).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-packages.sh"
"$root/scripts/build.sh"
exec "$root/build/varnholt" serve "$@"
