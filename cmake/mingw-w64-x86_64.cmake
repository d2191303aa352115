# Cross build for 64-bit Windows with Debian's MinGW-w64 (POSIX threads). The libraries
# come from tools/dependencias-windows.sh; the tests run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# The set of libraries is named after a digest of its list, as the script names it.
file(SHA256 "${CMAKE_CURRENT_LIST_DIR}/dependencias-windows.txt" _ondivox_digesto)
string(SUBSTRING "${_ondivox_digesto}" 0 12 _ondivox_digesto)
if(DEFINED ENV{ONDIVOX_WINDOWS_DEPS})
  set(ONDIVOX_WINDOWS_DEPS "$ENV{ONDIVOX_WINDOWS_DEPS}")
elseif(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(ONDIVOX_WINDOWS_DEPS "$ENV{XDG_CACHE_HOME}/ondivox-windows/${_ondivox_digesto}/prefijo")
else()
  set(ONDIVOX_WINDOWS_DEPS "$ENV{HOME}/.cache/ondivox-windows/${_ondivox_digesto}/prefijo")
endif()
if(NOT DEFINED ENV{ONDIVOX_WINDOWS_DEPS} AND NOT EXISTS "${ONDIVOX_WINDOWS_DEPS}/lib/pkgconfig/libpcre2-8.pc")
  message(FATAL_ERROR "Faltan las bibliotecas de Windows en ${ONDIVOX_WINDOWS_DEPS}: "
                      "ejecuta tools/dependencias-windows.sh")
endif()

# Only the MinGW sysroot and our own prefix are searched for headers, libraries and packages.
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 "${ONDIVOX_WINDOWS_DEPS}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} "${ONDIVOX_WINDOWS_DEPS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# The C++ runtime and the thread library go inside each program and the engine body, so
# that they need nothing but Windows' own DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test discovery and ctest start the programs through Wine.
get_filename_component(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../tools/en-wine.sh" ABSOLUTE)
