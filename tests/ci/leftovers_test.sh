#!/usr/bin/env bash
# The CI run's last check (scripts/leftovers.sh) on a machine where no X server ever ran:
# each case runs with a /tmp and /dev/shm of its own, fresh and empty, and a network of
# its own (an X server's sockets are seen by name there), so nothing here touches the
# machine's. The check passes when an X server a test ran made the shared X folder and
# ended, and fails when a test leaves anything: its file, an object, a server still
# running (its socket and lock), a folder of the X name that is not the system's kind.
#   leftovers_test.sh LEFTOVERS_SCRIPT
# Exit 77 (skipped) without root or mount namespaces.
set -euo pipefail
# Read before any /tmp of its own is mounted: the checkout itself may lie below /tmp.
check="$(cat "$1")"

if [ "$(id -u)" != 0 ]; then
    echo "skipped: a /tmp of its own needs root to mount"
    exit 77
fi
if ! unshare --mount --net --propagation private true 2>/dev/null; then
    echo "skipped: no mount or network namespaces here"
    exit 77
fi
have_x=1
command -v Xvfb >/dev/null || have_x=0

# In the namespace: $1 what the run does between the two looks, $2 what was there before
# the first; the check's status.
run_case() {
    unshare --mount --net --propagation private bash -c '
        set -u
        mount -t tmpfs -o mode=1777 tmpfs /tmp && mount -t tmpfs -o mode=1777 tmpfs /dev/shm || exit 90
        unset TMPDIR
        # An X server the test starts on display 7; the pid in /tmp/server.
        start_x() {
            Xvfb :7 -nolisten tcp >/dev/null 2>&1 & echo $! >/tmp/.server-pid
            for i in $(seq 500); do [ -S /tmp/.X11-unix/X7 ] && return 0; sleep 0.02; done
            return 1
        }
        stop_x() { kill "$(cat /tmp/.server-pid)" && wait "$(cat /tmp/.server-pid)"; rm -f /tmp/.server-pid; }
        eval "$2" || exit 93
        before="$(mktemp)"
        bash -c "$0" leftovers.sh snapshot >"$before" || exit 91
        eval "$1" || exit 92
        bash -c "$0" leftovers.sh check "$before"
        status=$?
        [ -f /tmp/.server-pid ] && stop_x
        exit $status
    ' "$check" "$1" "$2" 2>&1
}

failed=0
# $1 what, $2 the status the check must end with, $3 the run, $4 a word its report must
# hold, $5 what was there before.
expect() {
    local said status
    said="$(run_case "$3" "${5:-true}")" && status=0 || status=$?
    if [ "$status" != "$2" ] || ! grep -qF -- "${4:-}" <<<"$said"; then
        echo "FAILED: $1: status $status, wanted $2 and \"${4:-}\"; it said:"
        echo "$said" | sed 's/^/    /'
        failed=1
    else
        echo "ok: $1"
    fi
}

if [ "$have_x" = 1 ]; then
    expect "an X server ran and ended: the folder it made stays" 0 'start_x && stop_x' "Nothing left behind"
    expect "an X server still runs: its socket and lock" 1 'start_x' "/tmp/.X11-unix/X7"
    expect "an X server still runs: its lock" 1 'start_x' "/tmp/.X7-lock"
else
    echo "note: Xvfb is not installed; the shared X folder is made by hand"
fi
expect "the shared X folder made, left empty" 0 'mkdir -m 1777 /tmp/.X11-unix /tmp/.ICE-unix' "Nothing left behind"
expect "a socket left in the shared X folder" 1 'mkdir -m 1777 /tmp/.X11-unix && touch /tmp/.X11-unix/X9' \
    "/tmp/.X11-unix/X9"
expect "the shared X folder there before, a socket left in it" 1 'touch /tmp/.X11-unix/X9' "/tmp/.X11-unix/X9" \
    'mkdir -m 1777 /tmp/.X11-unix'
expect "the shared X folder there before with a socket, nothing left" 0 'true' "Nothing left behind" \
    'mkdir -m 1777 /tmp/.X11-unix && touch /tmp/.X11-unix/X0' 
expect "an X-named folder open to all without the sticky bit" 1 'mkdir -m 777 /tmp/.X11-unix' "/tmp/.X11-unix"
expect "an X-named folder of another user" 1 'mkdir -m 1777 /tmp/.X11-unix && chown 65534 /tmp/.X11-unix' \
    "/tmp/.X11-unix"
expect "an X-named link" 1 'mkdir -m 1777 /tmp/elsewhere && ln -s /tmp/elsewhere /tmp/.X11-unix' "/tmp/.X11-unix"
expect "a test's file" 1 'touch /tmp/left-by-a-test' "/tmp/left-by-a-test"
expect "a test's shared-memory object" 1 'touch /dev/shm/halvik.left' "/dev/shm/halvik.left"
exit $failed
