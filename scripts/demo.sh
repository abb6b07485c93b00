#!/usr/bin/env bash
# Starts the built service tool next to an emulated VSP-30T: a private print spooler with
# one queue for the machine and the machine plugged in as an emulated USB printer
# (umockdev). The system's spooler and devices are left alone, everything stops when the
# service tool closes, and the log files go to build/demo/data/. HALVIK_BUILD_DIR names
# another build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${HALVIK_BUILD_DIR:-$root/build}
program=$build/tecuma/tecuma
machine=$build/devsim/demo/libdevsim_demo_machine.so
for f in "$program" "$machine"; do
  [ -e "$f" ] || { echo "demo: $f is missing; run scripts/build.sh first" >&2; exit 1; }
done

demo=$build/demo
mkdir -p "$demo/data"
export HALVIK_COMMON_DATA_DIR=$demo/data
echo "demo: log files in $HALVIK_COMMON_DATA_DIR" >&2

# The emulated machine lives in the service tool's process, next to umockdev's preload
# (what umockdev-wrapper would add); its spooler is a child that ends with it. Only the
# process that finds HALVIK_DEMO_MACHINE set starts the machine, so programs the service
# tool starts do not start another.
HALVIK_DEMO_MACHINE=1 LD_PRELOAD="libumockdev-preload.so.0:$machine" exec "$program" "$@"
