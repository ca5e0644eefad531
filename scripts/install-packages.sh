#!/usr/bin/env bash
# Installs the Debian packages of a list in this folder: packages.txt (the
# default) for building and every test, packages-run.txt for building and
# running only.
#   scripts/install-packages.sh [LIST]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi
list="$here/${1:-packages.txt}"
mapfile -t packages < <(grep -v '^#' "$list" | grep -v '^$')
# A machine may carry Node.js from elsewhere than Debian (with npm inside);
# asking apt for Debian's node or npm then conflicts, so a working command
# counts as installed.
provided_by_command() {
    case "$1" in
    nodejs) command -v node >/dev/null ;;
    npm) command -v npm >/dev/null ;;
    *) return 1 ;;
    esac
}
missing=()
for package in "${packages[@]}"; do
    provided_by_command "$package" && continue
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
        missing+=("$package")
done
if [ "${#missing[@]}" -gt 0 ]; then
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y "${missing[@]}"
fi
