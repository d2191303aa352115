#!/usr/bin/env bash
# Builds and runs the whole test suite. Optional argument: the preset (debug by default;
# asan and tsan run the same suite under sanitizers).
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-debug}"
bash tools/dependencias.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
ctest --preset "$preset"
