# The operator's page: TypeScript sources in ui/, bundled by Vite into one self-contained
# ui.html beside the engine body. npm's packages go into the build folder, installed again only
# when the lock file changes; the page is rebuilt only when a source changes.
find_program(ONDIVOX_NODE node REQUIRED)
find_program(ONDIVOX_NPM npm REQUIRED)

set(ONDIVOX_CONSOLA ${CMAKE_BINARY_DIR}/consola)
set(ui ${PROJECT_SOURCE_DIR}/ui)
file(GLOB_RECURSE fuentes_consola CONFIGURE_DEPENDS ${ui}/src/* ${ui}/pruebas/*)
set(config_consola ${ui}/ui.html ${ui}/vite.config.ts ${ui}/tsconfig.json)

# npm's own cache serves first when it has the packages, so a second build folder asks the
# registry for nothing.
add_custom_command(
  OUTPUT ${ONDIVOX_CONSOLA}/node_modules/.instalado
  COMMAND ${CMAKE_COMMAND} -E make_directory ${ONDIVOX_CONSOLA}
  COMMAND ${CMAKE_COMMAND} -E copy ${ui}/package.json ${ui}/package-lock.json ${ui}/.npmrc ${ONDIVOX_CONSOLA}/
  COMMAND ${ONDIVOX_NPM} ci --prefer-offline --no-audit --no-fund --loglevel=error
  COMMAND ${CMAKE_COMMAND} -E touch ${ONDIVOX_CONSOLA}/node_modules/.instalado
  WORKING_DIRECTORY ${ONDIVOX_CONSOLA}
  DEPENDS ${ui}/package.json ${ui}/package-lock.json ${ui}/.npmrc
  COMMENT "npm ci: the page's build tools"
  VERBATIM)

# The sources are copied beside node_modules so that their imports resolve there; a deleted
# source must not linger, hence the fresh copy.
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/ui.html
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${ONDIVOX_CONSOLA}/src ${ONDIVOX_CONSOLA}/pruebas
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${ui}/src ${ONDIVOX_CONSOLA}/src
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${ui}/pruebas ${ONDIVOX_CONSOLA}/pruebas
  COMMAND ${CMAKE_COMMAND} -E copy ${config_consola} ${ONDIVOX_CONSOLA}/
  COMMAND ${ONDIVOX_NODE} node_modules/typescript/bin/tsc -p .
  COMMAND ${ONDIVOX_NODE} node_modules/vite/bin/vite.js build --outDir ${ONDIVOX_CONSOLA}/salida --emptyOutDir
  COMMAND ${CMAKE_COMMAND} -E copy ${ONDIVOX_CONSOLA}/salida/ui.html ${CMAKE_BINARY_DIR}/ui.html
  WORKING_DIRECTORY ${ONDIVOX_CONSOLA}
  DEPENDS ${ONDIVOX_CONSOLA}/node_modules/.instalado ${fuentes_consola} ${config_consola}
  COMMENT "Vite: ui.html"
  VERBATIM)
add_custom_target(ondivox_consola ALL DEPENDS ${CMAKE_BINARY_DIR}/ui.html)
