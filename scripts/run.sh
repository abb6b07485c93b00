#!/usr/bin/env bash
# Installs, builds and starts the service tool.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
if [ -x build/tecuma/tecuma ]; then
  exec build/tecuma/tecuma "$@"
fi
echo "Built everything into build/ (device libraries in build/devlibs/); the service tool is not part of this build yet."
