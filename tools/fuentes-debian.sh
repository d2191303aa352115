#!/usr/bin/env bash
# Builds static libraries from Debian's own sources, into a cache folder outside the tree:
# the Windows build's libraries, cross-built with MinGW, and the few that Debian ships only as
# shared libraries and that the Linux engine body takes inside it. Safe to run again: what is
# already built is skipped.
#
# Each library is built at the source version of the package installed on this machine (the
# lists are cmake/dependencias-windows.txt and cmake/dependencias-linux.txt), so both builds
# have the same code and the same security updates as the installed packages and follow every
# Debian update. The sources come from the same archive as this machine's packages: a private
# apt state in the cache gets a deb-src entry for every deb entry of the machine's own apt
# sources (the security suite too), so the system's apt configuration is left as it is.
#   tools/fuentes-debian.sh windows|linux            builds what is missing
#   tools/fuentes-debian.sh windows|linux --carpeta  only prints the prefix of the set (for CMake)
set -euo pipefail
cd "$(dirname "$0")/.."
raiz="$PWD"
destino="${1:-}"
case "$destino" in
  windows) nombre=Windows toolchain=(-DCMAKE_TOOLCHAIN_FILE="$raiz/cmake/mingw-w64-x86_64.cmake") ;;
  linux) nombre=Linux toolchain=() ;;
  *)
    echo "Uso: tools/fuentes-debian.sh windows|linux [--carpeta]" >&2
    exit 2
    ;;
esac
lista="$raiz/cmake/dependencias-$destino.txt"

solo_carpeta=0
[ "${2:-}" = --carpeta ] && solo_carpeta=1
# The packages (dpkg-dev unpacks the sources); tools/dependencias.sh itself builds the Linux set.
[ "$solo_carpeta" = 1 ] || [ "$destino" = linux ] || ONDIVOX_WINDOWS=1 bash tools/dependencias.sh

# "source-package installed-package" lines, and the version each is built at.
declare -A instalado_de version_de
paquetes=()
while read -r fuente instalado _; do
  case "$fuente" in '' | '#'* | receta) continue ;; esac
  if ! dpkg-query -W -f='${db:Status-Abbrev}' "$instalado" 2>/dev/null | grep -q '^ii'; then
    echo "Falta el paquete $instalado, del que se toma la versión de $fuente ($lista)" >&2
    exit 1
  fi
  paquetes+=("$fuente")
  instalado_de[$fuente]=$instalado
  version_de[$fuente]=$(dpkg-query -W -f='${source:Version}' "$instalado")
done <"$lista"

digesto=$({
  cat "$lista"
  for p in "${paquetes[@]}"; do echo "$p ${version_de[$p]}"; done
} | sha256sum | cut -c1-12)
base="${XDG_CACHE_HOME:-$HOME/.cache}/ondivox-$destino/$digesto"
prefijo="$base/prefijo"
hecho="$base/hecho"
if [ "$solo_carpeta" = 1 ]; then
  echo "$prefijo"
  exit 0
fi

faltan=()
for p in "${paquetes[@]}"; do
  [ -f "$hecho/$p-${version_de[$p]}" ] || faltan+=("$p")
done
avisar_sustitutas() {
  local p
  for p in "${paquetes[@]}"; do
    if [ -s "$hecho/$p-${version_de[$p]}" ]; then
      echo "AVISO: $p está construida en $(cat "$hecho/$p-${version_de[$p]}"), no en la instalada" \
        "${version_de[$p]}, porque el archivo no entregó esa fuente; borra $base para volver a probar" >&2
    fi
  done
}
if [ ${#faltan[@]} -eq 0 ]; then
  avisar_sustitutas
  echo "Bibliotecas de $nombre listas en $prefijo"
  exit 0
fi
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
cmake_comun=(-G Ninja "${toolchain[@]}" -DCMAKE_BUILD_TYPE=Release
  -DCMAKE_INSTALL_PREFIX="$prefijo" -DCMAKE_INSTALL_LIBDIR=lib -DBUILD_SHARED_LIBS=OFF
  -DCMAKE_POSITION_INDEPENDENT_CODE=ON)

# Unpacks one source package and prints its folder: at the installed version, else (with a
# warning that stays on every run) at the newest older one the archive hands out, so that a
# mirror that lists an update but cannot serve its files leaves the build working and says so.
traer() {
  local paquete="$1" version="${version_de[$1]}" v
  local otras
  otras=$(apt-cache "${apt_opciones[@]}" showsrc "$paquete" 2>/dev/null | awk '/^Version:/ { print $2 }' |
    sort -u | while read -r v; do dpkg --compare-versions "$v" lt "$version" && echo "$v"; done | sort -rV)
  for v in "$version" $otras; do
    rm -rf "${fuentes:?}/$paquete" && mkdir -p "$fuentes/$paquete"
    if (cd "$fuentes/$paquete" && apt-get "${apt_opciones[@]}" -qq source "$paquete=$v" >/dev/null 2>"$base/apt-$paquete.txt"); then
      if [ "$v" != "$version" ]; then
        echo "$v" >"$base/sustituta-$paquete"
        echo "AVISO: el archivo no entrega la fuente $paquete $version ($(grep -m1 '^E:' "$base/apt-$paquete-instalada.txt" || true));" \
          "se construye $v" >&2
      fi
      find "$fuentes/$paquete" -mindepth 1 -maxdepth 1 -type d | head -n1
      return
    fi
    [ "$v" = "$version" ] && cp "$base/apt-$paquete.txt" "$base/apt-$paquete-instalada.txt"
  done
  echo "El archivo de Debian no entrega ninguna fuente de $paquete hasta $version:" >&2
  cat "$base/apt-$paquete-instalada.txt" >&2
  exit 1
}

# For a package whose Debian revision changes no code (its changelog says so at its use below):
# when the archive hands out the upstream tarball but not Debian's part, that tarball alone,
# checked by apt against the package's description like every download, and a warning that
# stays on every run. Prints the unpacked folder.
traer_original() {
  local paquete="$1" version="${version_de[$1]}" original
  rm -rf "${fuentes:?}/$paquete" && mkdir -p "$fuentes/$paquete"
  if (cd "$fuentes/$paquete" && apt-get "${apt_opciones[@]}" -qq source "$paquete=$version" \
    >/dev/null 2>"$base/apt-$paquete.txt"); then
    find "$fuentes/$paquete" -mindepth 1 -maxdepth 1 -type d | head -n1
    return
  fi
  # apt keeps each file that it fetched and checked.
  original=$(find "$fuentes/$paquete" -maxdepth 1 -name "${paquete}_*.orig.tar.*" | head -n1)
  if [ -z "$original" ]; then
    echo "El archivo de Debian no entrega la fuente de $paquete $version:" >&2
    cat "$base/apt-$paquete.txt" >&2
    exit 1
  fi
  tar -xf "$original" -C "$fuentes/$paquete"
  echo "la fuente original de $version (sin la parte de Debian)" >"$base/sustituta-$paquete"
  echo "AVISO: el archivo no entrega la parte de Debian de $paquete $version; se construye su fuente original" >&2
  find "$fuentes/$paquete" -mindepth 1 -maxdepth 1 -type d | head -n1
}

construir() {
  local fuente="$1"
  shift
  cmake -S "$fuente" -B "$fuente/_$destino" "${cmake_comun[@]}" "$@" >/dev/null
  cmake --build "$fuente/_$destino" >/dev/null
  cmake --install "$fuente/_$destino" >/dev/null
}

# Static libraries announce themselves to their users: the headers otherwise declare every
# function as imported from a DLL.
fijar_cflags() {
  local pc="$prefijo/lib/pkgconfig/$1" cflags="$2"
  sed -i "s|^Cflags:.*|Cflags: -I\${includedir} $cflags|" "$pc"
}

for p in "${faltan[@]}"; do
  version="${version_de[$p]}"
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
    zlib)
      # zlib's own build files are for a shared library; the few sources are compiled here.
      src=$(traer zlib)
      zlib_objetos="$base/zlib-objetos"
      rm -rf "$zlib_objetos" && mkdir -p "$zlib_objetos"
      for c in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate \
        inftrees trees uncompr zutil; do
        x86_64-w64-mingw32-gcc-posix -O2 -c "$src/$c.c" -o "$zlib_objetos/$c.o"
      done
      mkdir -p "$prefijo/include" "$prefijo/lib/pkgconfig"
      rm -f "$prefijo/lib/libz.a"
      x86_64-w64-mingw32-ar rcs "$prefijo/lib/libz.a" "$zlib_objetos"/*.o
      cp "$src/zlib.h" "$src/zconf.h" "$prefijo/include/"
      printf '%s\n' "prefix=$prefijo" 'includedir=${prefix}/include' 'libdir=${prefix}/lib' '' \
        'Name: zlib' 'Description: zlib' "Version: ${version%%-*}" 'Libs: -L${libdir} -lz' \
        'Cflags: -I${includedir}' >"$prefijo/lib/pkgconfig/zlib.pc"
      rm -rf "$zlib_objetos"
      ;;
    minizip)
      # The reader and the writer over zlib (built before it in the list), as one static library.
      src=$(traer minizip)
      carpeta=$(dirname "$(find "$src" -name unzip.c -not -path '*/.pc/*' | head -n1)")
      mz_objetos="$base/minizip-objetos"
      rm -rf "$mz_objetos" && mkdir -p "$mz_objetos" "$prefijo/include/minizip"
      for c in ioapi unzip zip; do
        x86_64-w64-mingw32-gcc-posix -O2 -I"$prefijo/include" -c "$carpeta/$c.c" -o "$mz_objetos/$c.o"
      done
      rm -f "$prefijo/lib/libminizip.a"
      x86_64-w64-mingw32-ar rcs "$prefijo/lib/libminizip.a" "$mz_objetos"/*.o
      cp "$carpeta"/{ioapi,unzip,zip,crypt}.h "$prefijo/include/minizip/"
      printf '%s\n' "prefix=$prefijo" 'includedir=${prefix}/include' 'libdir=${prefix}/lib' '' \
        'Name: minizip' 'Description: minizip' "Version: ${version%%-*}" 'Requires: zlib' \
        'Libs: -L${libdir} -lminizip' 'Cflags: -I${includedir}/minizip' \
        >"$prefijo/lib/pkgconfig/minizip.pc"
      rm -rf "$mz_objetos"
      ;;
    lame)
      # The encoder alone (no programs, no decoder), with its own autotools build. No pkg-config
      # file comes with it.
      src=$(traer lame)
      (cd "$src" && CC=x86_64-w64-mingw32-gcc-posix ./configure --host=x86_64-w64-mingw32 \
        --prefix="$prefijo" --disable-shared --enable-static --disable-frontend --disable-decoder \
        --disable-gtktest --disable-analyzer-hooks CFLAGS=-O2 >/dev/null &&
        make -j"$(nproc)" >/dev/null && make install >/dev/null)
      mkdir -p "$prefijo/lib/pkgconfig"
      printf '%s\n' "prefix=$prefijo" 'includedir=${prefix}/include' 'libdir=${prefix}/lib' '' \
        'Name: lame' 'Description: LAME MP3 encoder' "Version: ${version%%-*}" 'Libs: -L${libdir} -lmp3lame' \
        'Cflags: -I${includedir}' >"$prefijo/lib/pkgconfig/lame.pc"
      ;;
    libsamplerate)
      src=$(traer libsamplerate)
      construir "$src" -DBUILD_TESTING=OFF -DLIBSAMPLERATE_EXAMPLES=OFF
      ;;
    libebur128)
      # Debian's 1.2.6-1 is the upstream release as it is (its changelog: a new upstream
      # release and a standards bump), so the upstream tarball alone builds the same library.
      src=$(traer_original libebur128)
      construir "$src"
      ;;
    boost1.74)
      # Only headers are used (Asio, Beast). The source package is some hundred megabytes
      # packed and builds nothing that is needed here; the installed Debian package holds the
      # same headers, which compile for any target, so they are copied from it.
      rm -rf "$prefijo/include/boost"
      mkdir -p "$prefijo/include"
      cp -a /usr/include/boost "$prefijo/include/boost"
      ;;
    *)
      echo "No sé construir $p (tools/fuentes-debian.sh)" >&2
      exit 1
      ;;
  esac
  rm -rf "${fuentes:?}/$p"
  unset src
  # The marker holds the version built in place of the installed one, if any.
  if [ -f "$base/sustituta-$p" ]; then mv "$base/sustituta-$p" "$hecho/$p-$version"; else : >"$hecho/$p-$version"; fi
  echo "$p $version (de ${instalado_de[$p]}): $((SECONDS - inicio)) s"
done
avisar_sustitutas
echo "Bibliotecas de $nombre listas en $prefijo"
