#!/usr/bin/env bash
# The layers hold: no link cycle, no target reaching past its layer, nothing outside
# tests/ taking from tests/ (scripts/check_structure.py reads the configured graph); and a
# machine without umockdev is told so at configure instead of losing the USB tests.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"

mkdir -p "$build/.cmake/api/v1/query" "$build/graph"
touch "$build/.cmake/api/v1/query/codemodel-v2"
cat > "$build/CMakeGraphVizOptions.cmake" <<'OPTIONS'
set(GRAPHVIZ_GENERATE_PER_TARGET FALSE)
set(GRAPHVIZ_GENERATE_DEPENDERS FALSE)
set(GRAPHVIZ_EXTERNAL_LIBS FALSE)
OPTIONS
cmake -S . -B "$build" --graphviz="$build/graph/targets.dot" >/dev/null
python3 scripts/check_structure.py "$build" .

# A pkg-config search path holding every package description but umockdev's.
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/pc"
for dir in $(pkg-config --variable pc_path pkg-config | tr ':' ' '); do
  [ -d "$dir" ] || continue
  for pc in "$dir"/*.pc; do
    [ -e "$pc" ] || continue
    case "$(basename "$pc")" in umockdev*) continue ;; esac
    [ -e "$scratch/pc/$(basename "$pc")" ] || ln -s "$pc" "$scratch/pc/"
  done
done
if PKG_CONFIG_LIBDIR="$scratch/pc" PKG_CONFIG_PATH= cmake -S . -B "$scratch/build" -G Ninja \
    >"$scratch/configure.log" 2>&1; then
  echo "structure: the configure without umockdev succeeded; it must stop" >&2
  exit 1
fi
if ! grep -q "umockdev-1.0 (with glib-2.0) was not found" "$scratch/configure.log"; then
  echo "structure: the configure without umockdev failed without saying why:" >&2
  cat "$scratch/configure.log" >&2
  exit 1
fi
echo "structure: without umockdev the configure stops and says what to install"
