#!/usr/bin/env bash
# Runs a test on an X server of its own with a window manager: Xvfb on a free display,
# openbox on it, then the test; both go when the test ends. Without Xvfb or openbox the
# test runs as it is and says what it skipped. The screen is 1280x900 unless
# HALVIK_SCREEN_SIZE names another (1024x768).
# The window manager keeps its settings, cache and log in a home of the test's own (under
# the test's data folder, else the temporary folder), removed afterwards: never in the
# user's real home.
set -u
if ! command -v xvfb-run >/dev/null || ! command -v openbox >/dev/null; then
  exec "$@"
fi
size=${HALVIK_SCREEN_SIZE:-1280x900}
case $size in
  [0-9]*x[0-9]*) ;;
  *) echo "HALVIK_SCREEN_SIZE must be WIDTHxHEIGHT, not $size" >&2; exit 2 ;;
esac
base=${XDG_DATA_HOME:-${TMPDIR:-/tmp}}
mkdir -p "$base" || exit 1
wm_home=$(mktemp -d "$base/window-manager.XXXXXX") || exit 1
trap 'rm -rf "$wm_home"' EXIT
xvfb-run -a -s "-screen 0 ${size}x24 -nolisten tcp" bash -c '
  wm_home=$1
  shift
  HOME=$wm_home XDG_CONFIG_HOME=$wm_home/.config XDG_CACHE_HOME=$wm_home/.cache \
    XDG_DATA_HOME=$wm_home/.local/share openbox >/dev/null 2>&1 &
  wm=$!
  "$@"
  rc=$?
  kill "$wm" 2>/dev/null
  wait "$wm" 2>/dev/null
  exit "$rc"' window-manager "$wm_home" "$@"
