# Cross build for 64-bit Windows with Debian's MinGW-w64 (POSIX threads). The libraries
# come from tools/fuentes-debian.sh; the tests run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# The set of libraries lives where the script that builds it says (a folder named after the
# list and the versions installed here); ONDIVOX_WINDOWS_DEPS chooses another.
if(DEFINED ENV{ONDIVOX_WINDOWS_DEPS})
  set(ONDIVOX_WINDOWS_DEPS "$ENV{ONDIVOX_WINDOWS_DEPS}")
else()
  execute_process(COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/../tools/fuentes-debian.sh" windows --carpeta
                  OUTPUT_VARIABLE ONDIVOX_WINDOWS_DEPS OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE _ondivox_resultado)
  if(NOT _ondivox_resultado EQUAL 0)
    message(FATAL_ERROR "No sé dónde están las bibliotecas de Windows (tools/fuentes-debian.sh windows --carpeta)")
  endif()
endif()
if(NOT DEFINED ENV{ONDIVOX_WINDOWS_DEPS} AND NOT EXISTS "${ONDIVOX_WINDOWS_DEPS}/lib/pkgconfig/libpcre2-8.pc")
  message(FATAL_ERROR "Faltan las bibliotecas de Windows en ${ONDIVOX_WINDOWS_DEPS}: "
                      "ejecuta tools/fuentes-debian.sh windows")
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
