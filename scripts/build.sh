#!/usr/bin/env bash
# Installs the dependencies, configures and builds into build/: everything, or only the
# targets named (bash scripts/build.sh tecuma demo_host).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
source scripts/ccache-env.sh
cmake --preset default "${launcher[@]}" >/dev/null
targets=()
[ $# -eq 0 ] || targets=(--target "$@")
cmake --build --preset default "${targets[@]}"
