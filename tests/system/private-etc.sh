#!/bin/bash
# Runs a command as root in a private mount namespace over whose /etc a copy
# in a temporary folder is mounted, and a temporary /home (and copies of the
# login records the shadow tools write), so that tests of the machine's own
# accounts never touch the machine's. The shadow tools replace the account
# files by rename, so /etc is mounted as a whole folder. The copy's PAM files
# send logons through pam_unix and pam_faillock (tallies in the temporary
# folder), and install the tree's /etc/pam.d/varnholt.
#
#   private-etc.sh PAM-FILE COMMAND [ARGS...]
#
# Where that cannot be done (not root, no unshare), the command runs as it is
# with VARNHOLT_SYSTEM_SKIP saying why, so its tests can skip.
set -euo pipefail

pam_file=$1
shift

if [[ ${VARNHOLT_IN_PRIVATE_ETC:-} != 1 ]]; then
    reason=""
    if [[ $(id -u) != 0 ]]; then
        reason="not root: the machine's accounts are tested as root in a private mount namespace"
    elif ! command -v unshare > /dev/null; then
        reason="unshare (util-linux) is missing"
    elif ! unshare --mount true 2> /dev/null; then
        reason="unshare --mount is not allowed here"
    fi
    if [[ -n $reason ]]; then
        VARNHOLT_SYSTEM_SKIP=$reason exec "$@"
    fi
    VARNHOLT_IN_PRIVATE_ETC=1 exec unshare --mount -- bash "$0" "$pam_file" "$@"
fi

# Inside the namespace: nothing mounted here is seen outside.
mount --make-rprivate /
work=$(mktemp -d /tmp/varnholt-private-etc-XXXXXX)
cleanup() {
    umount -l /etc /home 2> /dev/null || true
    for file in /var/log/lastlog /var/log/faillog; do
        umount -l "$file" 2> /dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

cp -a /etc "$work/etc"
mkdir -m 755 "$work/home" "$work/faillock"
mount --bind "$work/etc" /etc
mount --bind "$work/home" /home
for file in /var/log/lastlog /var/log/faillog; do
    if [[ -f $file ]]; then
        cp -a "$file" "$work/${file##*/}"
        mount --bind "$work/${file##*/}" "$file"
    fi
done

# The accounts of a domain this machine is joined to (winbind, LDAP) would
# make the shadow tools refuse the tests' names.
sed -i -E 's/^(passwd|group|shadow|gshadow):.*/\1: files/' /etc/nsswitch.conf
install -m 644 "$pam_file" /etc/pam.d/varnholt
cat > /etc/pam.d/common-auth << 'PAM'
auth	required	pam_faillock.so preauth
auth	[success=1 default=bad]	pam_unix.so
auth	[default=die]	pam_faillock.so authfail
auth	sufficient	pam_faillock.so authsucc
auth	requisite	pam_deny.so
PAM
cat > /etc/pam.d/common-account << 'PAM'
account	required	pam_faillock.so
account	[success=1 new_authtok_reqd=done default=ignore]	pam_unix.so
account	requisite	pam_deny.so
account	required	pam_permit.so
PAM
cat > /etc/security/faillock.conf << CONF
dir = $work/faillock
deny = 3
fail_interval = 900
unlock_time = 600
CONF
getent group sudo > /dev/null || groupadd -r sudo
# Local groups to page through besides the administrators' group.
for group in vh-staff vh-audit; do
    getent group "$group" > /dev/null || groupadd "$group"
done

VARNHOLT_SYSTEM_ETC=$work "$@"
