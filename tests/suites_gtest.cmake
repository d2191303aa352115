# Run by CTest before the tests (the Windows build's test discovery): lists a test program's
# GoogleTest suites and adds one CTest test per suite, its tests one after another in one
# process. Given by the including file: programa, emulador (the command put before it),
# propiedades (the tests' CTest properties). ONDIVOX_SALTADAS in CTest's environment names,
# separated by colons, whole test names to leave out.
execute_process(COMMAND ${emulador} ${programa} --gtest_list_tests
                OUTPUT_VARIABLE lista ERROR_VARIABLE errores RESULT_VARIABLE resultado
                TIMEOUT 60)
if(NOT resultado EQUAL 0)
  message(FATAL_ERROR "No se pudieron listar las pruebas de ${programa} (${resultado}):\n${lista}${errores}")
endif()

get_filename_component(corto "${programa}" NAME_WE)
string(REGEX REPLACE "^pruebas_" "" corto "${corto}")
set(saltadas "$ENV{ONDIVOX_SALTADAS}")
string(REPLACE ":" ";" saltadas "${saltadas}")
# A suite's line is its name and a dot, at the start of the line (a comment may follow); its
# tests' lines are indented.
string(REPLACE "\r" "" lista "${lista}")
string(REGEX MATCHALL "(^|\n)[^ \n#][^ \n]*\\." suites "${lista}")
foreach(suite IN LISTS suites)
  string(STRIP "${suite}" suite)
  string(REGEX REPLACE "\\.$" "" suite "${suite}")
  set(fuera "")
  foreach(s IN LISTS saltadas)
    string(FIND "${s}" "${suite}." en)
    if(en EQUAL 0)
      list(APPEND fuera "${s}")
    endif()
  endforeach()
  set(filtro "${suite}.*")
  if(fuera)
    list(JOIN fuera ":" fuera)
    string(APPEND filtro "-${fuera}")
  endif()
  # Programs may hold suites of the same name: the program's name (less "pruebas_") goes first.
  set(nombre "${corto}:${suite}")
  add_test("${nombre}" ${emulador} ${programa} "--gtest_filter=${filtro}")
  if(propiedades)
    set_tests_properties("${nombre}" PROPERTIES ${propiedades})
  endif()
endforeach()
