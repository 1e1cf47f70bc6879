#!/bin/sh
# Runs a command with a private /tmp, /dev/shm, /run/user and HOME, and a runtime folder of
# its own ($XDG_RUNTIME_DIR, made as logind makes /run/user/<uid>), so that the relay's names
# (its FIFOs, region and lock in $XDG_RUNTIME_DIR/quorvia, or /tmp/quorvia-<uid> without a
# runtime folder) are the command's own: tests can run side by side and never touch a relay
# the user runs.
# A network namespace of its own keeps X displays (abstract sockets) private as well.
# The project and the current folder stay visible even when they live under /tmp.
#
#   scripts/isolate.sh --check      exits 0 when isolation works on this machine
#   scripts/isolate.sh CMD ARGS...  runs CMD isolated
set -eu

[ "$#" -gt 0 ] || { echo "usage: $0 --check | CMD [ARGS...]" >&2; exit 2; }
[ "$1" = "--check" ] && set -- true

project="$(cd "$(dirname "$0")/.." && pwd -P)"
here="$(pwd -P)"

inner='
set -e
mount --make-rprivate /
mount -t tmpfs -o mode=1777 tmpfs /dev/shm
mkdir /dev/shm/.old-tmp
mount --bind /tmp /dev/shm/.old-tmp
mount -t tmpfs -o mode=1777 tmpfs /tmp
for keep in "$QUORVIA_KEEP_PROJECT" "$QUORVIA_KEEP_HERE"; do
    case "$keep" in
        /tmp/*)
            mkdir -p "$keep"
            mount --bind "/dev/shm/.old-tmp/${keep#/tmp/}" "$keep"
            ;;
    esac
done
umount /dev/shm/.old-tmp
rmdir /dev/shm/.old-tmp
# Loopback starts down in a new network namespace; tests serve HTTP on 127.0.0.1.
ip link set lo up 2>/dev/null || true
mkdir -p /tmp/home
# Runtime folders as logind makes them: /run/user/<uid>, owned by the user, mode 0700. Tests
# make the folders of other users beside it; a test of the fallback folder unsets XDG_RUNTIME_DIR.
if [ -d /run/user ] && mount -t tmpfs -o mode=0755 tmpfs /run/user 2>/dev/null; then
    runtime_root=/run/user
else
    runtime_root=/tmp/run-user
    mkdir -m 0755 "$runtime_root"
fi
mkdir -m 0700 "$runtime_root/$(id -u)"
export HOME=/tmp/home TMPDIR=/tmp QUORVIA_ISOLATED=1 XDG_RUNTIME_DIR="$runtime_root/$(id -u)"
unset XDG_STATE_HOME XDG_CONFIG_HOME DISPLAY QUORVIA_KEEP_PROJECT QUORVIA_KEEP_HERE
cd "$PWD"
exec "$@"
'

export QUORVIA_KEEP_PROJECT="$project" QUORVIA_KEEP_HERE="$here"

if [ "$(id -u)" -eq 0 ]; then
    exec unshare --mount --net sh -c "$inner" isolate "$@"
else
    exec unshare --mount --net --map-root-user sh -c "$inner" isolate "$@"
fi
