#!/usr/bin/env bash
# Runs the device-manager rounds and the device libraries' raw load/unload rounds, with
# and without a machine, and prints what the processes hold before and after.
#   soak.sh [ROUNDS] [device-manager|libraries]...
# ROUNDS (default 1000) per part; both parts unless some are named. HALVIK_BUILD_DIR
# names another build.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${HALVIK_BUILD_DIR:-$PWD/build}
rounds=1000
if [[ ${1:-} =~ ^[0-9]+$ ]]; then rounds=$1; shift; fi
parts=("$@")
[ ${#parts[@]} -gt 0 ] || parts=(device-manager libraries)

program_of() {
  case $1 in
    device-manager) echo "$build/bench/devmgr/bench_device_manager_soak" ;;
    libraries) echo "$build/bench/devmgr/bench_library_rounds" ;;
    *) echo "soak: unknown part '$1' (device-manager or libraries)" >&2; return 2 ;;
  esac
}
programs=()
for part in "${parts[@]}"; do
  program=$(program_of "$part")
  [ -x "$program" ] || { echo "soak: $program is missing; run scripts/build.sh first" >&2; exit 1; }
  programs+=("$program")
done
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
for program in "${programs[@]}"; do
  for mode in --no-machine --attached; do
    umockdev-wrapper "$program" "$rounds" "$mode"
    echo
  done
done
