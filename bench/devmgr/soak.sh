#!/usr/bin/env bash
# Runs the device-manager rounds with and without a machine and prints what the process
# holds before and after. ROUNDS (default 1000); HALVIK_BUILD_DIR names another build.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${HALVIK_BUILD_DIR:-$PWD/build}
program=$build/bench/devmgr/bench_device_manager_soak
[ -x "$program" ] || { echo "soak: $program is missing; run scripts/build.sh first" >&2; exit 1; }
rounds=${1:-1000}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
for mode in --no-machine --attached; do
  umockdev-wrapper "$program" "$rounds" "$mode"
  echo
done
