#!/usr/bin/env bash
# Installs, builds and starts the service tool with one emulated machine of every model.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
exec bash scripts/demo.sh "$@"
