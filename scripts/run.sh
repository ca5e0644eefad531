#!/usr/bin/env bash
# Installs what is needed, builds, and starts the server on loopback.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-packages.sh"
"$root/scripts/build.sh"
exec "$root/build/varnholt" serve "$@"
