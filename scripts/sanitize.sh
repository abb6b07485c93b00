#!/usr/bin/env bash
# The sanitizer build (AddressSanitizer, UndefinedBehaviorSanitizer, LeakSanitizer) in
# build-asan/, running the unit and integration tiers. Extra arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
source scripts/ccache-env.sh
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DHALVIK_SANITIZE=address;undefined" \
  "${launcher[@]}" >/dev/null
cmake --build build-asan -j "${HALVIK_JOBS:-$(nproc)}"
source scripts/sanitizers/env.sh
ctest --test-dir build-asan -L 'unit|integration' -j "${HALVIK_JOBS:-$(nproc)}" --output-on-failure "$@"
