#!/usr/bin/env bash
# Installs, builds and runs every test (unit, integration, gui, e2e).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
ctest --preset default "$@"
