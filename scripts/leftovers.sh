#!/usr/bin/env bash
# What a run leaves behind in /dev/shm and the temporary folder ($TMPDIR, else /tmp).
#
#   leftovers.sh snapshot        what they hold now, one path a line
#   leftovers.sh check BEFORE    fails, naming each, when they hold what the snapshot in the
#                                file BEFORE did not
#
# The folders X servers share in /tmp (.X11-unix and its kin: root's, sticky, open to all)
# are made by the first X server that runs on a machine, a test's as any other, and no
# server removes them: such a folder is not counted as left, but everything in it is (a
# socket of a test's server that still runs). A folder of that name that is not the
# system's kind is counted as any other.
set -euo pipefail

temporary="${TMPDIR:-/tmp}"
temporary="${temporary%/}"

# The machine's folder shared by X servers: one of their names, directly in the temporary
# folder, a folder (no link) of root's, mode 1777.
shared_x_folder() {
    [ "${1%/*}" = "$temporary" ] || return 1
    case "${1##*/}" in
    .X11-unix | .ICE-unix | .XIM-unix | .font-unix | .Test-unix) ;;
    *) return 1 ;;
    esac
    [ -d "$1" ] && [ ! -L "$1" ] && [ "$(stat -c '%u %a' "$1")" = "0 1777" ]
}

snapshot() {
    find /dev/shm "$temporary" -mindepth 1 -maxdepth 1 -print 2>/dev/null |
        while IFS= read -r entry; do
            if shared_x_folder "$entry"; then
                find "$entry" -mindepth 1 -maxdepth 1 -print 2>/dev/null
            else
                printf '%s\n' "$entry"
            fi
        done | LC_ALL=C sort
}

case "${1:-}" in
snapshot)
    snapshot
    ;;
check)
    [ -f "${2:-}" ] || { echo "usage: $0 check BEFORE (a file made by: $0 snapshot)" >&2; exit 2; }
    left="$(snapshot | LC_ALL=C comm -13 "$2" -)"
    if [ -n "$left" ]; then
        echo "The run left these behind (shared-memory objects, temporary files):" >&2
        echo "$left" >&2
        exit 1
    fi
    echo "Nothing left behind in /dev/shm or $temporary."
    ;;
*)
    echo "usage: $0 snapshot | check BEFORE" >&2
    exit 2
    ;;
esac
