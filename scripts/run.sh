#!/usr/bin/env bash
# Installs, builds what the demo runs and starts the service tool with one emulated
# machine of every model.
set -euo pipefail
cd "$(dirname "$0")/.."

# The service tool opens windows: without a display it could only fail, so this is
# found out before anything is installed or built.
if [ -z "${DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  cat >&2 <<'EOF'
run: no display (DISPLAY is not set). The service tool opens windows and needs an X display.
  - Run this from a terminal of a desktop session (on Wayland, Xwayland sets DISPLAY),
    or over ssh with X forwarding (ssh -X).
  - Or give it a virtual X server, which shows nothing on the screen (for a check or a
    screenshot):  sudo apt install xvfb  and then  xvfb-run -a bash scripts/run.sh
EOF
  exit 1
fi

# Only what the demo runs: the service tool, the calibration program it starts, the
# device libraries and the demo host.
bash scripts/build.sh tecuma lumetra device_libraries demo_host
exec bash scripts/demo.sh "$@"
