#!/usr/bin/env bash
# Runs a command with the hosts file of a standard Debian 12 installation, in
# which "localhost" names both 127.0.0.1 and ::1, so that test results do not
# depend on this machine's /etc/hosts (many containers name 127.0.0.1 only).
# The file is bind-mounted over /etc/hosts in a private mount namespace, which
# needs root; otherwise the command runs with the machine's own file and one
# line says so. The command's exit status is returned.
set -uo pipefail

if [[ "${ZELVO_STANDARD_HOSTS:-}" == active ]]; then
  exec "$@"
fi

hosts=$(mktemp /tmp/zelvo-hosts.XXXXXX)
trap 'rm -f "$hosts"' EXIT
cat >"$hosts" <<HOSTS
127.0.0.1	localhost
127.0.1.1	$(hostname)

# The following lines are desirable for IPv6 capable hosts
::1     localhost ip6-localhost ip6-loopback
ff02::1 ip6-allnodes
ff02::2 ip6-allrouters
HOSTS
chmod 644 "$hosts"

# unshare makes the new namespace's mounts private, so the bind mount is
# never seen outside and goes away with the last process inside.
if [[ $(id -u) -eq 0 ]] &&
   unshare -m sh -c 'mount --bind "$1" /etc/hosts' _ "$hosts" 2>/dev/null; then
  ZELVO_STANDARD_HOSTS=active unshare -m bash -c 'mount --bind "$1" /etc/hosts && shift && exec "$@"' \
    _ "$hosts" "$@"
  exit $?
fi
echo "Running the tests with this machine's /etc/hosts: the standard Debian hosts file needs root and unshare -m."
"$@"
