#!/usr/bin/env bash
# Builds the libFuzzer harnesses (Clang, ASan + UBSan) in build-fuzz/ and runs each for
# FUZZ_SECONDS (default 30) from its seed corpus in fuzz/corpus/. A crash, a leak, a
# sanitizer finding or a hang fails the run; the input that did it is kept in
# build-fuzz/artifacts/. Names given as arguments run only those harnesses.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
source scripts/ccache-env.sh
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DHALVIK_SANITIZE=address;undefined" -DHALVIK_FUZZ=ON "${launcher[@]}" >/dev/null
cmake --build build-fuzz -j "${HALVIK_JOBS:-$(nproc)}" --target fuzzers
source scripts/sanitizers/env.sh

seconds="${FUZZ_SECONDS:-30}"
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  names=($(cd fuzz/corpus && ls))
fi
mkdir -p build-fuzz/artifacts
# The harnesses' named objects live in this run's own runtime folder, removed when the run
# ends, even after a crash: another run going on at the same time keeps its own.
runtime="$(mktemp -d)"
trap 'rm -rf "$runtime"' EXIT
export XDG_RUNTIME_DIR="$runtime"
failed=()
pids=()
for name in "${names[@]}"; do
  work="build-fuzz/corpus/$name"
  mkdir -p "$work"
  # The harnesses run side by side; each one's own log says what it found.
  ./build-fuzz/fuzz/"$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=12000 \
    -print_final_stats=1 -artifact_prefix="build-fuzz/artifacts/$name-" "$work" "fuzz/corpus/$name" \
    >"build-fuzz/$name.log" 2>&1 &
  pids+=($!)
done
for i in "${!names[@]}"; do
  if wait "${pids[$i]}"; then
    echo "fuzz: ${names[$i]}: $(grep -m1 -o 'Done [0-9]* runs' "build-fuzz/${names[$i]}.log" || echo done)"
  else
    failed+=("${names[$i]}")
    echo "fuzz: ${names[$i]} FAILED:" >&2
    grep -E -A30 'ERROR|runtime error|Test unit written' "build-fuzz/${names[$i]}.log" | head -60 >&2
  fi
done
[ ${#failed[@]} -eq 0 ] || { echo "fuzz: findings in ${failed[*]}" >&2; exit 1; }
