#!/bin/sh
# Runs a command with a private /tmp, /dev/shm and HOME, so that the machine-wide names of
# the relay (the FIFOs /tmp/RelayConnection_*, the shared memory object /dev/shm/RelayMemory)
# are the command's own: tests can run side by side and never touch a relay the user runs.
# A network namespace of its own keeps X displays (abstract sockets) private as well.
#
#   scripts/isolate.sh --check      exits 0 when isolation works on this machine
#   scripts/isolate.sh CMD ARGS...  runs CMD isolated
set -eu

[ "$#" -gt 0 ] || { echo "usage: $0 --check | CMD [ARGS...]" >&2; exit 2; }
[ "$1" = "--check" ] && set -- true

inner='mount --make-rprivate / && mount -t tmpfs -o mode=1777 tmpfs /tmp && mount -t tmpfs -o mode=1777 tmpfs /dev/shm && mkdir -p /tmp/home && export HOME=/tmp/home TMPDIR=/tmp QUORVIA_ISOLATED=1 && unset XDG_STATE_HOME XDG_CONFIG_HOME DISPLAY && exec "$@"'

if [ "$(id -u)" -eq 0 ]; then
    exec unshare --mount --net sh -c "$inner" isolate "$@"
else
    exec unshare --mount --net --map-root-user sh -c "$inner" isolate "$@"
fi
