#!/usr/bin/env bash
# Builds and runs the whole test suite. Optional arguments: the presets, one after another
# (release by default, the optimised build that tools/ejecutar.sh runs; debug unoptimised, with
# GCC; asan and tsan run the same suite under sanitizers).
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -gt 0 ] || set -- release
sanitizadores=""
for preset in "$@"; do
  case "$preset" in asan | tsan | fuzz) sanitizadores=1 ;; esac
done
ONDIVOX_SANITIZADORES="$sanitizadores" bash tools/dependencias.sh
for preset in "$@"; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done
