#!/usr/bin/env bash
# Installs every Debian package that building, testing and running the engine needs.
# Safe to run again: it only calls apt when something is missing.
set -euo pipefail

paquetes=(
  # build (dpkg-dev unpacks the Debian sources that tools/fuentes-debian.sh builds; ccache keeps
  # compilations between build folders)
  build-essential cmake ninja-build pkg-config clang-format dpkg-dev ccache
  # the Linux builds' compiler and linker (the debug preset's is GCC)
  clang lld
  # libraries of the engine
  nlohmann-json3-dev libboost1.74-dev libpcre2-dev libutf8proc-dev libtinyxml2-dev libssl-dev
  libpulse-dev libmpg123-dev libminizip-dev zlib1g-dev
  # the local voice service (voz/): speech, loudness, resampling, MP3
  libespeak-ng-dev espeak-ng-data libebur128-dev libsamplerate0-dev libmp3lame-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  # tools the tests compare against
  lame ffmpeg mpg123 tzdata
  # a private sound server for the local playout tests
  pulseaudio pulseaudio-utils
  # the page's end-to-end tests drive this browser
  chromium
)
# The page is built with Node.js and npm (ui/). A Node.js from elsewhere that already brings
# its own npm is used as it is: Debian's npm package would conflict with it.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  paquetes+=(nodejs npm)
fi
if [ "${ONDIVOX_WINDOWS:-}" = 1 ]; then
  # the Windows build (tools/probar-windows.sh): MinGW-w64, Wine, curl
  paquetes+=(gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix mingw-w64-tools wine wine64 curl)
fi
if [ "${ONDIVOX_SANITIZADORES:-}" = 1 ]; then
  # the sanitizer and fuzz builds (presets asan, tsan and fuzz): clang's sanitizer and libFuzzer
  # runtimes and the symbolizer for their reports
  paquetes+=(libclang-rt-14-dev llvm)
fi

faltan=()
for p in "${paquetes[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || faltan+=("$p")
done
if [ ${#faltan[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "Instalando: ${faltan[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${faltan[@]}" </dev/null
fi

# The libraries Debian ships only as shared ones, built static for the engine body.
bash "$(dirname "$0")/fuentes-debian.sh" linux
