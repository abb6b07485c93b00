#!/usr/bin/env bash
# Starts the built service tool next to one emulated machine of every model: the demo host
# (build/devsim/demo/demo_host) plugs the machines in as USB printers under one umockdev
# testbed, gives each a queue of its own private print spooler, and runs the service tool
# under them, so the calibration program it starts reaches the same machines. The system's
# spooler and devices are left alone; when the service tool closes, the host ends what it
# left running and removes its temporary folders and shared objects. The log files go to
# build/demo/data/; the programs keep their settings and saved files in build/demo/home/
# instead of the user's own folders. HALVIK_BUILD_DIR names another build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${HALVIK_BUILD_DIR:-$root/build}
program=$build/tecuma/tecuma
host=$build/devsim/demo/demo_host
for f in "$program" "$host"; do
  [ -x "$f" ] || { echo "demo: $f is missing; run scripts/build.sh first" >&2; exit 1; }
done

demo=$build/demo
mkdir -p "$demo/data" "$demo/libraries"
chmod 700 "$demo/libraries"
export HALVIK_COMMON_DATA_DIR=$demo/data
# The service tool writes its carried libraries here rather than into the user's cache.
export HALVIK_LIBRARY_CACHE_DIR=$demo/libraries
# The calibration program loads its device library by file name.
export LD_LIBRARY_PATH=$build/devlibs${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
echo "demo: log files in $HALVIK_COMMON_DATA_DIR" >&2
exec "$host" --home "$demo/home" -- "$program" "$@"
