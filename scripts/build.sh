#!/usr/bin/env bash
# Installs the dependencies, configures and builds everything into build/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
source scripts/ccache-env.sh
cmake --preset default "${launcher[@]}" >/dev/null
cmake --build --preset default
