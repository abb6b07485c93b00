#!/usr/bin/env bash
# Runs a test on an X server of its own with a window manager: Xvfb on a free display,
# openbox on it, then the test; both go when the test ends. Without Xvfb or openbox the
# test runs as it is and says what it skipped.
set -u
if ! command -v xvfb-run >/dev/null || ! command -v openbox >/dev/null; then
  exec "$@"
fi
exec xvfb-run -a -s "-screen 0 1280x900x24 -nolisten tcp" bash -c '
  openbox >/dev/null 2>&1 &
  wm=$!
  "$@"
  rc=$?
  kill "$wm" 2>/dev/null
  wait "$wm" 2>/dev/null
  exit "$rc"' window-manager "$@"
