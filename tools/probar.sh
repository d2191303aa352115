#!/usr/bin/env bash
# Builds and runs the whole test suite. Optional arguments: the presets, one after another
# (release by default, the optimised build that tools/ejecutar.sh runs; debug unoptimised;
# asan and tsan run the same suite under sanitizers, built with clang).
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -gt 0 ] || set -- release
# The sanitizer builds are clang's: it compiles them in about half the time GCC takes.
clang=""
for preset in "$@"; do
  case "$preset" in asan | tsan | fuzz) clang=1 ;; esac
done
ONDIVOX_CLANG="$clang" bash tools/dependencias.sh
for preset in "$@"; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done
