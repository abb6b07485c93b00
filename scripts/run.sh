#!/usr/bin/env bash
# Installs, builds and starts the service tool next to an emulated VSP-30T.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
exec bash scripts/demo.sh "$@"
