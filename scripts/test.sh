#!/usr/bin/env bash
# Builds and runs every test: the CTest suite, then the browser tests in e2e/
# on each host.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-packages.sh"
VARNHOLT_WERROR=ON "$root/scripts/build.sh"
# Most suites wait on their servers more than they compute: twice as many
# at once as there are CPUs halves the run on two cores.
ctest --test-dir "${VARNHOLT_BUILD_DIR:-$root/build}" --output-on-failure -j "$(( $(nproc) * 2 ))"
# e2e: playwright-core from the lock file, Debian's chromium; no browser download.
# The whole suite runs twice: on `varnholt serve`, then through Debian's
# apache2 with mod_varnholt (about 2 minutes each on two cores). The test
# files run side by side, each with a server of its own: one fewer than the
# CPUs, as the runner does by itself, and two on two CPUs, where one file
# leaves a CPU waiting on the browser.
node_test=(node --test --test-concurrency="$(( $(nproc) > 2 ? $(nproc) - 1 : 2 ))")
(cd "$root/e2e" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund && "${node_test[@]}")
(cd "$root/e2e" && VARNHOLT_E2E_HOST=apache "${node_test[@]}")
# Behind nginx, which ends TLS (the README's "Behind a proxy"): the flows that
# cross it in every way (logon, the password form's POST, the origin
# checks, the public origin), about 45 s on two cores.
(cd "$root/e2e" && VARNHOLT_E2E_HOST=nginx "${node_test[@]}" main-menu.test.js request-origin.test.js \
    users-password.test.js proxy.test.js)
# The flows with Latin-1 names once more with pages in windows-1252 (about
# 12 s on two cores); the whole suite passes under it too
# (VARNHOLT_E2E_CODE_PAGE=windows-1252 node --test).
(cd "$root/e2e" && VARNHOLT_E2E_CODE_PAGE=windows-1252 "${node_test[@]}" --test-name-pattern='Latin-1' \
  users-create.test.js users-password.test.js)
# The machine's own accounts: the flows of system.test.js on `varnholt serve
# --system`, as root in a private copy of /etc (about 15 s; skipped where
# that cannot be made).
(cd "$root/e2e" && VARNHOLT_E2E_HOST=system bash "$root/tests/system/private-etc.sh" \
    "$root/platform/system/pam.d/varnholt" node --test system.test.js)
