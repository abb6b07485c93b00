#!/usr/bin/env bash
# The .deb as a machine receives it: its control data names the runtime packages, its
# maintainer scripts make the shared data folders safely, its files need nothing of the
# build tree, and the programs unpacked from it start: the service tool offscreen, a
# second instance of it exiting at once, the calibration program ending on an unknown model.
# Environment: HALVIK_BUILD_DIR, CPACK_COMMAND (set by CTest).
set -uo pipefail

work=$(mktemp -d /tmp/halvik-package-XXXXXX)
first=""
# The unpacked programs' named objects (link events, printer mutexes) carry this run's
# session and live in its runtime folder, so the first service tool, which is killed,
# leaves none behind.
export HALVIK_IPC_SESSION="package$$"
cleanup() {
    if [ -n "$first" ]; then
        kill "$first" 2>/dev/null
        wait "$first" 2>/dev/null
    fi
    rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
note() { echo "note: $*"; }

if ! "$CPACK_COMMAND" --config "$HALVIK_BUILD_DIR/CPackConfig.cmake" -B "$work/pkg" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log" >&2
    echo "FAIL: cpack" >&2
    exit 1
fi
debs=("$work"/pkg/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "FAIL: expected one .deb, got ${debs[*]}" >&2; exit 1; }
deb=${debs[0]}

# Control data: the runtime packages of every library the programs link or load.
depends=$(dpkg-deb -f "$deb" Depends)
for package in libqt6widgets6 libqt6gui6 libqt6core6 qt6-qpa-plugins libopencv-core406 libopencv-imgproc406 \
    libopencv-videoio406 libopencv-calib3d406 libusb-1.0-0 libcups2 cups-daemon; do
    [[ ", $depends," == *", $package "* || ", $depends," == *", $package,"* ]] || fail "Depends lacks $package: $depends"
done
[ "$(dpkg-deb -f "$deb" Package)" = halvik ] || fail "package name"

dpkg-deb -e "$deb" "$work/control"
for script in postinst postrm; do
    [ -x "$work/control/$script" ] || fail "no executable $script"
    sh -n "$work/control/$script" || fail "$script does not parse"
done

# File list: everything below /usr, and what a machine needs.
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./||' >"$work/files"
grep -v -e '^usr/' -e '^$' "$work/files" && fail "files outside /usr"
for file in usr/bin/tecuma usr/bin/lumetra usr/lib/halvik/VSP30TProductionAPI.so usr/lib/halvik/LQB40ProductionAPI.so \
    usr/lib/udev/rules.d/70-halvik-usb-printers.rules usr/share/applications/tecuma.desktop \
    usr/share/applications/lumetra.desktop usr/share/ppd/halvik/halvik-vsp-30t.ppd; do
    grep -qx "$file" "$work/files" || fail "package lacks $file"
done
[ "$(grep -c '^usr/share/ppd/halvik/.*\.ppd$' "$work/files")" -eq 7 ] || fail "package does not hold seven descriptions"
[ "$(grep -c '^usr/lib/halvik/.*\.so$' "$work/files")" -eq 8 ] || fail "package does not hold eight device libraries"

root="$work/root"
dpkg-deb -x "$deb" "$root"
if grep -rlF "$HALVIK_BUILD_DIR" "$root" >"$work/refs"; then
    fail "files refer to the build tree: $(tr '\n' ' ' <"$work/refs")"
fi

# Smoke check of the unpacked programs, kept away from this machine's spooler, data
# folder and the user's settings.
mkdir -m 700 "$work/run" "$work/home"
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work/run" HOME="$work/home" CUPS_SERVER="$work/no-spooler.sock"
export HALVIK_COMMON_DATA_DIR="$work/data" HALVIK_LIBRARY_CACHE_DIR="$work/cache"
"$root/usr/bin/tecuma" >"$work/tecuma1.log" 2>&1 &
first=$!
for _ in $(seq 300); do
    [ -e "$work/run/Tecuma.lock" ] && break
    kill -0 "$first" 2>/dev/null || break
    sleep 0.1
done
if [ -e "$work/run/Tecuma.lock" ] && kill -0 "$first" 2>/dev/null; then
    timeout 60 "$root/usr/bin/tecuma" >"$work/tecuma2.log" 2>&1
    status=$?
    [ $status -eq 0 ] || { cat "$work/tecuma2.log" >&2; fail "second service tool did not exit cleanly (status $status)"; }
    kill -0 "$first" 2>/dev/null || fail "the first service tool ended when the second started"
else
    cat "$work/tecuma1.log" >&2
    fail "the installed service tool did not start"
fi
timeout 60 "$root/usr/bin/lumetra" NO-SUCH-MODEL >"$work/lumetra.log" 2>&1
status=$?
[ $status -ne 124 ] && [ $status -lt 128 ] || { cat "$work/lumetra.log" >&2; fail "lumetra did not end on an unknown model (status $status)"; }

# The maintainer scripts on a private /var/lib: both folders root-owned, sticky and open
# to all, so two other users both write there and neither removes the other's files;
# again on upgrade; a link or a user's folder in place of the log folder left as
# it is; purge removes the folders only when empty.
if [ "$(id -u)" -eq 0 ] && unshare --mount mount -t tmpfs none /var/lib 2>/dev/null; then
    cat >"$work/scripts.sh" <<'EOF'
set -u
control=$1
mount -t tmpfs none /var/lib
data="/var/lib/Halvik Corporation"
logs="$data/Tecuma for 3D Machines"
check() { [ "$(stat -c '%U %a %F' "$1")" = "root 1777 directory" ] || echo "BAD: $1 is $(stat -c '%U %a %F' "$1")"; }
"$control/postinst" configure || echo "BAD: postinst failed"
check "$data"; check "$logs"
# Two other local users: each writes its own log file; neither removes the other's.
as() { uid=$1; shift; setpriv --reuid="$uid" --regid="$uid" --clear-groups "$@"; }
as 65534 sh -c "echo one > \"$logs/Log.txt\"" || echo "BAD: a user cannot write the log folder"
as 65533 sh -c "echo two > \"$logs/Other.txt\"" || echo "BAD: a second user cannot write the log folder"
as 65533 rm -f "$logs/Log.txt" 2>/dev/null
[ -f "$logs/Log.txt" ] || echo "BAD: a user removed another user's log file"
rm -f "$logs/Log.txt" "$logs/Other.txt"
chmod 755 "$logs"
"$control/postinst" configure 1.0.0 || echo "BAD: postinst on upgrade failed"
check "$logs"
rmdir "$logs"; mkdir /var/lib/elsewhere; chmod 700 /var/lib/elsewhere; ln -s /var/lib/elsewhere "$logs"
"$control/postinst" configure 1.0.0 2>/dev/null || echo "BAD: postinst failed on a link"
[ -L "$logs" ] && [ "$(stat -c %a /var/lib/elsewhere)" = 700 ] || echo "BAD: postinst followed a link"
rm "$logs"; mkdir -m 700 "$logs"; chown 65534 "$logs"
"$control/postinst" configure 1.0.0 2>/dev/null || echo "BAD: postinst failed on a user's folder"
[ "$(stat -c '%u %a' "$logs")" = "65534 700" ] || echo "BAD: postinst changed a user's folder"
rmdir "$logs"; mkdir "$logs"; touch "$logs/Log.txt"
"$control/postrm" purge || echo "BAD: postrm failed"
[ -f "$logs/Log.txt" ] || echo "BAD: purge removed a log file"
rm "$logs/Log.txt"
"$control/postrm" purge
[ ! -e "$data" ] || echo "BAD: purge left the empty folders"
EOF
    unshare --mount sh "$work/scripts.sh" "$work/control" >"$work/scripts.log" 2>&1
    if grep -q BAD "$work/scripts.log"; then
        cat "$work/scripts.log" >&2
        fail "maintainer scripts"
    fi
else
    note "maintainer scripts not run (needs root and mount namespaces)"
fi

[ "$failures" -eq 0 ] || { echo "$failures failure(s)" >&2; exit 1; }
echo "package ok"
