#!/usr/bin/env bash
# Builds everything with Clang in build-clang/; any warning fails the build.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
source scripts/ccache-env.sh
CC=clang CXX=clang++ cmake -S . -B build-clang -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVIK_WERROR=ON \
  "${launcher[@]}" >/dev/null
cmake --build build-clang -j "${HALVIK_JOBS:-$(nproc)}"
