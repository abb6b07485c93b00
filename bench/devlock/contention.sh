#!/usr/bin/env bash
# Two programs loop status and value reads on one emulated machine (under umockdev, behind
# a private spooler); run as root, the second one runs as user "nobody", and the two run
# again while a user who may only read the node holds a read lock on it (all of it, then
# its turnstile byte). Prints failed calls, wrong answers and wait percentiles per program
# and run. SECONDS a run as the first argument (default 20); HALVIK_BUILD_DIR names
# another build.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${HALVIK_BUILD_DIR:-$PWD/build}
program=$build/bench/devlock/bench_devlock_contention
[ -x "$program" ] || { echo "contention: $program is missing; run scripts/build.sh first" >&2; exit 1; }
umockdev-wrapper "$program" "${1:-20}"
