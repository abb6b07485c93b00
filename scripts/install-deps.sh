#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the programs need.
# Idempotent: packages already present are skipped by apt; quiet unless it fails.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git python3
  qt6-base-dev qt6-base-dev-tools libgl-dev libxkbcommon-dev
  libopencv-core-dev libopencv-imgproc-dev libopencv-imgcodecs-dev
  libopencv-videoio-dev libopencv-calib3d-dev libopencv-contrib-dev libopencv-dev
  libcminpack-dev
  opencv-doc
  libusb-1.0-0-dev libcups2-dev libudev-dev libxrandr-dev libx11-dev
  cups-daemon cups-client cups
  udev desktop-file-utils dpkg-dev file
  umockdev libumockdev-dev libglib2.0-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth openbox binutils procps imagemagick xdotool
  util-linux ccache clang libclang-rt-14-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! { $SUDO apt-get update -qq && $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "install-deps: installing ${missing[*]} failed" >&2
  exit 1
fi
