# Every third-party library the engine uses, as one imported target each.
# A cross build finds the same libraries under its own prefix (pkg-config and
# CMAKE_PREFIX_PATH point there).
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)

pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
add_library(dep::pcre2 ALIAS PkgConfig::PCRE2)

pkg_check_modules(UTF8PROC REQUIRED IMPORTED_TARGET libutf8proc)
add_library(dep::utf8proc ALIAS PkgConfig::UTF8PROC)

pkg_check_modules(TINYXML2 REQUIRED IMPORTED_TARGET tinyxml2)
add_library(dep::tinyxml2 ALIAS PkgConfig::TINYXML2)
if(NOT WIN32)
  # Debian ships TinyXML-2 only shared, and it maps the shared C++ runtime: its static form,
  # built by tools/fuentes-debian.sh from Debian's source of the installed version, lets the
  # body do without that runtime (CMakeLists.txt). Without it, the shared one serves.
  execute_process(COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/../tools/fuentes-debian.sh" linux --carpeta
                  OUTPUT_VARIABLE _ondivox_prefijo OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE _ondivox_resultado)
  if(_ondivox_resultado EQUAL 0 AND EXISTS "${_ondivox_prefijo}/lib/libtinyxml2.a")
    set(ONDIVOX_TINYXML2_ESTATICA "${_ondivox_prefijo}/lib/libtinyxml2.a")
    set_target_properties(PkgConfig::TINYXML2 PROPERTIES
      INTERFACE_LINK_LIBRARIES "${ONDIVOX_TINYXML2_ESTATICA}"
      INTERFACE_INCLUDE_DIRECTORIES "${_ondivox_prefijo}/include")
  else()
    message(STATUS "TinyXML-2 compartida: falta la estática (tools/fuentes-debian.sh linux)")
  endif()
endif()

# ZIP reading (patches): minizip over zlib, both static: on Windows the prefix holds no other
# form, and on Linux they go inside the body (their symbols not exported again).
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
if(NOT WIN32 AND NOT ONDIVOX_SANITIZAR)
  # Debian's libz.a is fit for a shared library only with its symbols hidden, as the body's
  # link does (CMakeLists.txt); sanitizer builds do not, and keep the shared forms.
  option(ONDIVOX_MINIZIP_ESTATICO "Link minizip's and zlib's static libraries (two shared libraries fewer at start-up)" ON)
endif()
add_library(dep::minizip INTERFACE IMPORTED)
if(WIN32 OR ONDIVOX_MINIZIP_ESTATICO)
  find_library(ONDIVOX_MINIZIP_A NAMES libminizip.a HINTS ${MINIZIP_LIBRARY_DIRS} REQUIRED)
  find_library(ONDIVOX_ZLIB_A NAMES libz.a HINTS ${MINIZIP_LIBRARY_DIRS} REQUIRED)
  target_include_directories(dep::minizip INTERFACE ${MINIZIP_INCLUDE_DIRS})
  target_link_libraries(dep::minizip INTERFACE ${ONDIVOX_MINIZIP_A} ${ONDIVOX_ZLIB_A})
else()
  target_link_libraries(dep::minizip INTERFACE PkgConfig::MINIZIP)
endif()

find_package(nlohmann_json 3.11 REQUIRED)
add_library(dep::json ALIAS nlohmann_json::nlohmann_json)

find_package(Boost 1.74 REQUIRED)
add_library(dep::boost INTERFACE IMPORTED)
target_link_libraries(dep::boost INTERFACE Boost::headers)
target_compile_definitions(dep::boost INTERFACE BOOST_ASIO_NO_DEPRECATED)

if(NOT WIN32)
  # OpenSSL linked into the engine body: two shared libraries fewer to load at start-up and
  # less resident memory (measured); its symbols are not exported again (platform/).
  option(ONDIVOX_OPENSSL_ESTATICO "Link OpenSSL's static libraries" ON)
  set(OPENSSL_USE_STATIC_LIBS ${ONDIVOX_OPENSSL_ESTATICO})
  find_package(OpenSSL 3 REQUIRED)
  # Local playout: MP3 decoding, and the sound server (PulseAudio, or PipeWire serving it).
  # Only their headers: the engine loads the libraries when it first plays or ducks, so a
  # start-up maps none of them (libpulse alone brings some thirty more).
  pkg_check_modules(MPG123 REQUIRED libmpg123)
  pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET libpulse libpulse-simple)
  add_library(dep::sonido_cabeceras INTERFACE IMPORTED)
  target_include_directories(dep::sonido_cabeceras INTERFACE ${MPG123_INCLUDE_DIRS} ${PULSE_INCLUDE_DIRS})
  target_compile_options(dep::sonido_cabeceras INTERFACE ${MPG123_CFLAGS_OTHER} ${PULSE_CFLAGS_OTHER})
  # Linked only by the playout benchmark, which records the sink itself.
  add_library(dep::pulse ALIAS PkgConfig::PULSE)
endif()
