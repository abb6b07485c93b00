#!/usr/bin/env bash
# Two programs loop status and value reads on one emulated machine (under umockdev, behind
# a private spooler); run as root, the second one runs as user "nobody". Prints failed
# calls and wait percentiles per program. SECONDS as the first argument (default 20);
# HALVIK_BUILD_DIR names another build.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${HALVIK_BUILD_DIR:-$PWD/build}
program=$build/bench/devlock/bench_devlock_contention
[ -x "$program" ] || { echo "contention: $program is missing; run scripts/build.sh first" >&2; exit 1; }
umockdev-wrapper "$program" "${1:-20}"
