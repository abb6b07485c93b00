#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the programs need.
# Idempotent: packages already present are skipped by apt; quiet unless it fails.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git python3
  qt6-base-dev qt6-base-dev-tools libgl-dev libxkbcommon-dev
  libopencv-core-dev libopencv-imgproc-dev libopencv-imgcodecs-dev
  libopencv-videoio-dev libopencv-calib3d-dev libopencv-contrib-dev libopencv-dev
  libcminpack-dev libjpeg62-turbo-dev libpng-dev
  opencv-doc
  libusb-1.0-0-dev libcups2-dev libudev-dev libxrandr-dev libx11-dev
  cups-daemon cups-client cups
  udev desktop-file-utils dpkg-dev file
  umockdev libumockdev-dev libglib2.0-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth openbox binutils procps imagemagick xdotool
  util-linux e2fsprogs ccache clang libclang-rt-14-dev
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
# Another apt or dpkg (a fresh desktop's automatic updates) may hold the package lock:
# apt waits for it this long, then gives up with its own message.
LOCK_WAIT_SECONDS=${HALVIK_APT_LOCK_WAIT:-600}
APT=($SUDO apt-get -o "DPkg::Lock::Timeout=$LOCK_WAIT_SECONDS")
echo "install-deps: installing ${#missing[@]} packages (waiting up to ${LOCK_WAIT_SECONDS} s for another package manager)" >&2
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! { "${APT[@]}" update -qq && "${APT[@]}" install -y -qq --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "install-deps: installing ${missing[*]} failed" >&2
  exit 1
fi
