#!/usr/bin/env bash
# Builds the engine (release) and starts it; the page opens in an application window.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/dependencias.sh
cmake --preset release >/dev/null
cmake --build --preset release --target ondivox_programa ondivox_voz_programa
exec build/release/ondivox "$@"
