#!/usr/bin/env bash
# Builds every libFuzzer target (fuzz/<name>.cpp becomes fuzz_<name>) with clang, ASan and
# UBSan, and runs each for a while; fails when one crashes, leaks, hangs or breaks a sanitizer
# rule. The inputs that did it stay in build/<preset>/hallazgos/.
#   tools/fuzz.sh [SECONDS] [PRESET]
# SECONDS: each target's; 20 by default, or ONDIVOX_FUZZ_SEGUNDOS. PRESET: fuzz (optimised, by
# default) or asan, whose build holds the same targets beside the test suite (CI runs them there).
set -euo pipefail
cd "$(dirname "$0")/.."
segundos="${1:-${ONDIVOX_FUZZ_SEGUNDOS:-20}}"
preset="${2:-fuzz}"
carpeta="build/$preset"

ONDIVOX_SANITIZADORES=1 bash tools/dependencias.sh
cmake --preset "$preset" >/dev/null

# Every target the fuzz folder's CMake defines, as the build knows them: new ones run too.
mapfile -t objetivos < <(ninja -C "$carpeta" -t targets all | sed -n 's|^fuzz/\(fuzz_[A-Za-z0-9_]*\): .*|\1|p' | sort -u)
if [ ${#objetivos[@]} -eq 0 ]; then
  echo "No hay objetivos de fuzz en $carpeta" >&2
  exit 1
fi
cmake --build --preset "$preset" --target "${objetivos[@]}"

hallazgos="$PWD/$carpeta/hallazgos"
registros="$PWD/$carpeta/registros"
rm -rf "$registros" && mkdir -p "$hallazgos" "$registros"
correr() {
  local nombre="$1" corpus="$carpeta/corpus/$1"
  mkdir -p "$corpus"
  # One input may take at most 10 s and 2 GB; every run starts from what earlier runs found.
  "$carpeta/fuzz/$nombre" -max_total_time="$segundos" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$hallazgos/$nombre-" "$corpus" >"$registros/$nombre.txt" 2>&1
}

# As many at a time as there are cores to run on.
cupo=$(nproc)
fallos=()
echo "Fuzz: ${#objetivos[@]} objetivos, $segundos s cada uno, $cupo a la vez"
for nombre in "${objetivos[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$cupo" ]; do wait -n || true; done
  (if correr "$nombre"; then touch "$registros/$nombre.ok"; fi) &
done
wait
for nombre in "${objetivos[@]}"; do
  ejecuciones=$(sed -n 's/^stat::number_of_executed_units: *//p' "$registros/$nombre.txt" | tail -n1)
  if [ -f "$registros/$nombre.ok" ]; then
    echo "$nombre: bien, ${ejecuciones:-?} entradas"
  else
    fallos+=("$nombre")
    echo "$nombre: FALLA" >&2
    tail -n 40 "$registros/$nombre.txt" >&2
  fi
done
if [ ${#fallos[@]} -gt 0 ]; then
  echo "Fallan: ${fallos[*]} (entradas en $hallazgos)" >&2
  exit 1
fi
