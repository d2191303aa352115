#!/usr/bin/env bash
# Cross-builds the libraries of the Windows build from Debian's own sources, into a cache
# folder outside the tree. Safe to run again: what is already built is skipped.
#
# The sources come from the same archive as this machine's packages: a private apt state in
# the cache gets a deb-src entry for every deb entry of the machine's own apt sources, so the
# system's apt configuration is left as it is. The pinned versions are in
# cmake/dependencias-windows.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
raiz="$PWD"
lista="$raiz/cmake/dependencias-windows.txt"
toolchain="$raiz/cmake/mingw-w64-x86_64.cmake"

digesto=$(sha256sum "$lista" | cut -c1-12)
base="${XDG_CACHE_HOME:-$HOME/.cache}/ondivox-windows/$digesto"
prefijo="$base/prefijo"
hecho="$base/hecho"

version_de() { awk -v p="$1" '$1 == p { print $2 }' "$lista"; }
paquetes=(pcre2 utf8proc tinyxml2 nlohmann-json3 googletest libboost1.74-dev)

faltan=()
for p in "${paquetes[@]}"; do
  [ -f "$hecho/$p-$(version_de "$p")" ] || faltan+=("$p")
done
if [ ${#faltan[@]} -eq 0 ]; then
  echo "Bibliotecas de Windows listas en $prefijo"
  exit 0
fi

ONDIVOX_WINDOWS=1 bash tools/dependencias.sh
mkdir -p "$prefijo" "$hecho"

# --- private apt state with the machine's sources as deb-src ---------------------------------
apt_dir="$base/apt"
mkdir -p "$apt_dir/listas/partial" "$apt_dir/cache/archives/partial" "$apt_dir/fuentes.d" "$apt_dir/preferencias.d"
: >"$apt_dir/fuentes.d/ondivox.sources"
: >"$apt_dir/fuentes.d/ondivox.list"
shopt -s nullglob
for f in /etc/apt/sources.list.d/*.sources; do
  # Every deb822 stanza that offers binary packages, offered again as sources.
  awk '
    function salida() {
      if (es_deb && !apagado) { print "Types: deb-src"; printf "%s", resto; print "" }
      es_deb = 0; apagado = 0; resto = ""
    }
    /^[[:space:]]*$/ { salida(); next }
    /^#/ { next }
    /^Types:/ { if ($0 ~ /[[:space:]]deb([[:space:]]|$)/) es_deb = 1; next }
    /^Enabled:[[:space:]]*no/ { apagado = 1; next }
    { resto = resto $0 "\n" }
    END { salida() }
  ' "$f" >>"$apt_dir/fuentes.d/ondivox.sources"
done
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$f" ] && sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f" >>"$apt_dir/fuentes.d/ondivox.list"
done
shopt -u nullglob
if [ ! -s "$apt_dir/fuentes.d/ondivox.sources" ] && [ ! -s "$apt_dir/fuentes.d/ondivox.list" ]; then
  echo "No encuentro fuentes de apt en /etc/apt" >&2
  exit 1
fi
apt_opciones=(
  -o "Dir::State::Lists=$apt_dir/listas"
  -o "Dir::State::status=/dev/null"
  -o "Dir::Cache=$apt_dir/cache"
  -o "Dir::Etc::SourceList=/dev/null"
  -o "Dir::Etc::SourceParts=$apt_dir/fuentes.d"
  -o "Dir::Etc::Preferences=/dev/null"
  -o "Dir::Etc::PreferencesParts=$apt_dir/preferencias.d"
)
# As root apt would hand the download to its own user, who cannot write to this cache.
[ "$(id -u)" -eq 0 ] && apt_opciones+=(-o "APT::Sandbox::User=root")
apt-get "${apt_opciones[@]}" -qq update

# --- building ---------------------------------------------------------------------------------
fuentes="$base/fuentes"
export ONDIVOX_WINDOWS_DEPS="$prefijo"
cmake_comun=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release
  -DCMAKE_INSTALL_PREFIX="$prefijo" -DCMAKE_INSTALL_LIBDIR=lib -DBUILD_SHARED_LIBS=OFF
  -DCMAKE_POSITION_INDEPENDENT_CODE=ON)

# Unpacks one pinned source package and prints its folder.
traer() {
  local paquete="$1" version
  version=$(version_de "$paquete")
  rm -rf "$fuentes/$paquete" && mkdir -p "$fuentes/$paquete"
  (cd "$fuentes/$paquete" && apt-get "${apt_opciones[@]}" -qq source "$paquete=$version" >/dev/null)
  find "$fuentes/$paquete" -mindepth 1 -maxdepth 1 -type d | head -n1
}

construir() {
  local fuente="$1"
  shift
  cmake -S "$fuente" -B "$fuente/_windows" "${cmake_comun[@]}" "$@" >/dev/null
  cmake --build "$fuente/_windows" >/dev/null
  cmake --install "$fuente/_windows" >/dev/null
}

# Static libraries announce themselves to their users: the headers otherwise declare every
# function as imported from a DLL.
fijar_cflags() {
  local pc="$prefijo/lib/pkgconfig/$1" cflags="$2"
  sed -i "s|^Cflags:.*|Cflags: -I\${includedir} $cflags|" "$pc"
}

for p in "${faltan[@]}"; do
  version=$(version_de "$p")
  inicio=$SECONDS
  case "$p" in
    pcre2)
      src=$(traer pcre2)
      construir "$src" -DPCRE2_BUILD_PCRE2_8=ON -DPCRE2_BUILD_PCRE2_16=OFF -DPCRE2_BUILD_PCRE2_32=OFF \
        -DPCRE2_SUPPORT_UNICODE=ON -DPCRE2_SUPPORT_JIT=ON -DPCRE2_BUILD_PCRE2GREP=OFF \
        -DPCRE2_BUILD_TESTS=OFF -DBUILD_STATIC_LIBS=ON
      fijar_cflags libpcre2-8.pc -DPCRE2_STATIC
      fijar_cflags libpcre2-posix.pc -DPCRE2_STATIC
      ;;
    utf8proc)
      src=$(traer utf8proc)
      construir "$src" -DUTF8PROC_ENABLE_TESTING=OFF
      fijar_cflags libutf8proc.pc -DUTF8PROC_STATIC
      ;;
    tinyxml2)
      src=$(traer tinyxml2)
      construir "$src" -Dtinyxml2_BUILD_TESTING=OFF
      ;;
    nlohmann-json3)
      src=$(traer nlohmann-json3)
      construir "$src" -DJSON_BuildTests=OFF -DJSON_Install=ON
      ;;
    googletest)
      src=$(traer googletest)
      construir "$src" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
      ;;
    libboost1.74-dev)
      # Only headers are used (Asio, Beast). The source package is some hundred megabytes
      # packed and builds nothing that is needed here; the installed Debian package holds the
      # same headers, which compile for any target, so they are copied from it.
      instalada=$(dpkg-query -W -f='${Version}' libboost1.74-dev 2>/dev/null || true)
      if [ "$instalada" != "$version" ]; then
        echo "libboost1.74-dev instalada: '${instalada}', fijada: '$version' (cmake/dependencias-windows.txt)" >&2
        exit 1
      fi
      rm -rf "$prefijo/include/boost"
      mkdir -p "$prefijo/include"
      cp -a /usr/include/boost "$prefijo/include/boost"
      ;;
  esac
  rm -rf "${fuentes:?}/$p"
  unset src
  touch "$hecho/$p-$version"
  echo "$p $version: $((SECONDS - inicio)) s"
done
echo "Bibliotecas de Windows listas en $prefijo"
