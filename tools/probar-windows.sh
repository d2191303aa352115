#!/usr/bin/env bash
# The Windows program, built and tested on Linux: cross-builds the windows preset with MinGW
# (release, stripped: what a station PC gets), runs the whole unit suite under Wine on that
# build, then starts build/windows/ondivox.exe under Wine as a station PC would and asks it
# from Linux whether it is there. Optional argument: the preset (windows-depuracion keeps
# symbols and assertions, for debugging).
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-windows}"
inicio=$SECONDS

ONDIVOX_WINDOWS=1 bash tools/dependencias.sh
bash tools/fuentes-debian.sh windows
bibliotecas=$SECONDS
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
construido=$SECONDS

# What a station PC runs may load nothing but Windows' own DLLs.
# winmm: local playout's MCI, which the body links once the dispatcher is wired in.
propias='^(kernel32|user32|advapi32|shell32|ole32|oleaut32|ws2_32|mswsock|winhttp|iphlpapi|crypt32|bcrypt|msvcrt|ucrtbase|winmm|api-ms-win-.*)\.dll$'
for binario in "build/$preset/ondivox.exe" "build/$preset/ondivox.dll" "build/$preset/ondivox-voz.exe"; do
  ajenas=$(x86_64-w64-mingw32-objdump -p "$binario" | awk '/DLL Name:/ { print $3 }' | grep -viE "$propias" || true)
  if [ -n "$ajenas" ]; then
    echo "$binario importa DLL que Windows no trae: $ajenas" >&2
    exit 1
  fi
  echo "$binario: $(($(stat -c %s "$binario") / 1024)) KB, importa $(x86_64-w64-mingw32-objdump -p "$binario" |
    awk '/DLL Name:/ { printf "%s%s", sep, $3; sep = " " }')"
done

# Tests that cannot run under Wine, by name, with the reason. Nothing else is left out.
saltadas=(
  "Zonas.el_desfase_fuera_de_los_cambios_coincide_con_date|compares with Linux's date, run through a POSIX shell"
  "Contrasena.la_clave_es_privada_del_usuario|checks Linux's key file; Windows keeps no key file (the data protection API)"
  "Contrasena.un_valor_protegido_que_no_se_puede_leer_es_la_contrasena_vacia|another key folder stands for another user only on Linux, and Wine's data protection does not check every byte of a protected value"
  "Subidas.exactamente_60_mb_se_aceptan|60 MB through Wine's sockets take about as long as the test's 10 s limit"
  "Subidas.un_cuerpo_por_trozos_cumple_el_mismo_limite|60 MB through Wine's sockets take about as long as the test's 10 s limit"
  "ClienteHttp.tls_comprueba_el_certificado_y_el_nombre|the TLS fakes need OpenSSL, which the Windows test build lacks, and WinHTTP trusts only the certificate store of the Wine prefix"
  "ClienteHttp.los_proxies_del_entorno_llevan_las_peticiones|WinHTTP takes the system's proxy settings, not http_proxy/https_proxy; the CONNECT half needs the TLS fakes too"
  "ClienteHttp.una_descarga_que_no_se_puede_escribir_es_un_error|writes into Linux's /dev/full, a device that is always full; Windows has none"
  "DescargaSegura.por_trozos_con_su_huella_y_sin_volver_a_bajar_lo_que_ya_esta|the maker's https download server is a TLS fake behind a CONNECT proxy: both need OpenSSL and http_proxy, which the Windows test build and WinHTTP lack"
  "DescargaSegura.lo_que_llega_mal_se_borra|the same https download server through the TLS fakes"
  "DescargaSegura.cada_redireccion_pasa_la_regla_del_origen|the same https download server through the TLS fakes"
  "ServidorLimites.cinco_mil_conexiones_mudas_no_retrasan_a_hola|a millisecond per connection through Wine's sockets: its bound is the engine's, not Wine's"
  "ServidorLimites.los_remitentes_lentos_no_retrasan_a_hola|the same bound, under 40 connections through Wine's sockets"
  "Contrato.tts_da_un_mp3_de_44100_hz_a_la_sonoridad_fijada|speech needs a SAPI voice, and Wine has none (its sapi.dll speaks nothing)"
  "Contrato.la_duracion_del_mp3_es_la_que_decodifica_mpg123|speech needs a SAPI voice, and Wine has none"
  "Contrato.compacto_acorta_y_la_ganancia_cambia_la_sonoridad|speech needs a SAPI voice, and Wine has none"
  "Contrato.el_motor_hace_su_archivo_de_voz_con_el_servicio|speech needs a SAPI voice, and Wine has none"
  "MotorYVoz.el_motor_hace_la_voz_del_estudio_con_el_servicio_que_arranco|speech needs a SAPI voice, and Wine has none"
  "Contrato.voces_lista_los_dos_espanoles_y_sus_variantes_y_cada_una_habla|lists espeak-ng's voices, which the Windows build does not have: it offers Windows' own, and Wine has none"
)
# Each CTest test is a GoogleTest suite there (tests/suites_gtest.cmake): these leave its filter.
ONDIVOX_SALTADAS=""
for s in "${saltadas[@]}"; do
  nombre="${s%%|*}"
  echo "Se salta en Wine: $nombre (${s#*|})"
  ONDIVOX_SALTADAS+="${ONDIVOX_SALTADAS:+:}$nombre"
done
export ONDIVOX_SALTADAS

# Wine's prefix and background services come up before ctest starts its clock.
tools/en-wine.sh cmd /c exit
# A suite that Wine holds past its time is run once more, and the log keeps what it printed
# before it was stopped; one that fails in any other way is never repeated.
ctest --preset "$preset" --repeat after-timeout:2
# The tests themselves, counted from what the suites printed into CTest's log.
registro="build/$preset/Testing/Temporary/LastTest.log"
contar() { grep -ho "\[  $1 *\] [0-9]* test" "$registro" | awk '{ n += $4 } END { print n + 0 }'; }
echo "Pruebas bajo Wine: $(contar PASSED) pasan, $(contar SKIPPED) se saltan solas"
probado=$SECONDS

# --- the program as a user starts it -----------------------------------------------------
prefijo_pruebas="${ONDIVOX_WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/ondivox-windows/wine}"
tmp=$(mktemp -d)
# A prefix of its own: a PC where Ondivox never ran, whose APPDATA is inside it, and whose
# processes can all be ended at the end. Wine would give a program started from Linux the
# prefix's APPDATA whatever the environment says. ONDIVOX_PREFIJO_NUEVO may name one made
# beforehand in which nothing else ran (CI makes it while Windows builds); it goes at the end.
export ONDIVOX_WINEPREFIX="${ONDIVOX_PREFIJO_NUEVO:-$tmp/wine}"
programa=""
terminar() {
  [ -n "$programa" ] && kill "$programa" 2>/dev/null || true
  WINEPREFIX="$ONDIVOX_WINEPREFIX" wineserver -k 2>/dev/null || true
  WINEPREFIX="$ONDIVOX_WINEPREFIX" wineserver -w 2>/dev/null || true
  rm -rf "$tmp" ${ONDIVOX_PREFIJO_NUEVO:+"$ONDIVOX_PREFIJO_NUEVO"}
  # In CI nothing else uses the tests' prefix: its server and services end with the run
  # instead of a minute later.
  if [ "${CI:-}" = true ]; then WINEPREFIX="$prefijo_pruebas" wineserver -k 2>/dev/null || true; fi
}
trap terminar EXIT

# The PC's time zone, as the engine reads it: Wine takes it from TZ.
tools/en-wine.sh cmd /c exit
TZ=Europe/Madrid tools/en-wine.sh "build/$preset/tests/ayudante_plataforma.exe" "Z:${tmp//\//\\}\\zona.json" >/dev/null 2>&1
if ! grep -q '"desfases": *\[3600, *7200\]' "$tmp/zona.json"; then
  echo "desfase_local bajo Wine con TZ=Europe/Madrid: $(cat "$tmp/zona.json")" >&2
  exit 1
fi

# The engine asks the voice service from its start: nobody on loopback, never the real one.
ONDIVOX_SERVICIO_URL=http://127.0.0.1:9 \
  tools/en-wine.sh "build/$preset/ondivox.exe" --segundo-plano >"$tmp/salida.txt" 2>&1 &
programa=$!
archivo=""
for _ in $(seq 1 300); do
  archivo=$(find "$ONDIVOX_WINEPREFIX/drive_c/users" -path '*/AppData/Roaming/Ondivox/puerto.txt' 2>/dev/null | head -n1)
  [ -n "$archivo" ] && [ -s "$archivo" ] && break
  kill -0 "$programa" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$archivo" ] || [ ! -s "$archivo" ]; then
  echo "ondivox.exe no escribió su puerto.txt:" >&2
  cat "$tmp/salida.txt" >&2
  exit 1
fi
puerto=$(cat "$archivo")
respuesta=$(curl -sS --max-time 10 "http://127.0.0.1:$puerto/api/hola")
echo "GET /api/hola en el puerto $puerto: $respuesta"
if ! grep -q '"app": *"ondivox"' <<<"$respuesta"; then
  echo "ondivox.exe no respondió como Ondivox" >&2
  exit 1
fi

fin=$SECONDS
echo "Windows: bibliotecas $((bibliotecas - inicio)) s, compilar $((construido - bibliotecas)) s, pruebas $((probado - construido)) s," \
  "programa $((fin - probado)) s, en total $((fin - inicio)) s"
