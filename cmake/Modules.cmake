# lg_add_module(NAME
#     ENTRIES kind:symbol:Menu Name ...   one per exported entry
#     SOURCES file.cpp ...
#     [RESOURCES file.r]                  compiled into NAME.rsrc beside the module
#     [LIBS target ...]                   static helper libraries linked in
#     [TEST_ONLY])                        built only with the tests, into test-plugins/
#
# Builds NAME.so (the loadable module, exporting exactly its entries) and,
# with the tests, NAME_static from the same sources, whose entries keep their
# C++ names so unit tests and fuzzers can call them. Writes NAME.plugin, the
# description plughost reads to list the module and find its entries.
function(lg_add_module NAME)
  cmake_parse_arguments(M "TEST_ONLY" "RESOURCES" "ENTRIES;SOURCES;LIBS" ${ARGN})
  if(M_TEST_ONLY AND NOT LG_TESTS)
    return()
  endif()
  if(M_TEST_ONLY)
    set(outdir ${LG_TEST_PLUGIN_DIR})
  else()
    set(outdir ${LG_PLUGIN_DIR})
  endif()

  add_library(${NAME} MODULE ${M_SOURCES})
  target_compile_definitions(${NAME} PRIVATE LG_MODULE_SHARED=1)
  target_link_libraries(${NAME} PRIVATE ridedu protocol ${M_LIBS})
  target_link_options(${NAME} PRIVATE ${LG_LINK_NO_UNDEFINED})
  set_target_properties(${NAME} PROPERTIES PREFIX "" SUFFIX ".so" LIBRARY_OUTPUT_DIRECTORY ${outdir})

  set(desc "# ${NAME}: one line per entry: kind, exported symbol, menu name\n")
  set(symbols "")
  foreach(e ${M_ENTRIES})
    string(REPLACE ":" ";" parts "${e}")
    list(GET parts 0 kind)
    list(GET parts 1 symbol)
    list(GET parts 2 menu)
    string(APPEND desc "entry ${kind} ${symbol} ${menu}\n")
    list(APPEND symbols ${symbol})
  endforeach()
  file(WRITE ${outdir}/${NAME}.plugin "${desc}")

  # Only the entries leave the module, whatever else the compiler marks as
  # visible (weak type information from library headers, for instance).
  set(map "{\n  global:\n")
  foreach(sym ${symbols})
    string(APPEND map "    ${sym};\n")
  endforeach()
  string(APPEND map "  local: *;\n};\n")
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${NAME}.exports.map "${map}")
  target_link_options(${NAME} PRIVATE -Wl,--version-script=${CMAKE_CURRENT_BINARY_DIR}/${NAME}.exports.map)
  set_property(TARGET ${NAME} APPEND PROPERTY LINK_DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/${NAME}.exports.map)

  if(M_RESOURCES)
    lg_compile_resources(${NAME} ${M_RESOURCES} ${outdir}/${NAME}.rsrc)
  endif()

  if(LG_TESTS)
    add_library(${NAME}_static STATIC ${M_SOURCES})
    target_link_libraries(${NAME}_static PUBLIC ridedu protocol ${M_LIBS})
    add_test(NAME plugin.${NAME}.exports
             COMMAND ${CMAKE_COMMAND} -DMODULE=$<TARGET_FILE:${NAME}> "-DSYMBOLS=${symbols}"
                     -P ${PROJECT_SOURCE_DIR}/cmake/CheckExports.cmake)
  endif()
endfunction()

# Resource sources (docs/resource-text-format.md) are compiled by the
# project's resource compiler into NAME.rsrc beside the module.
function(lg_compile_resources TARGET SOURCE OUTPUT)
  if(TARGET rezc)
    add_custom_command(OUTPUT ${OUTPUT}
                       COMMAND rezc --depfile ${OUTPUT}.d -o ${OUTPUT} ${CMAKE_CURRENT_SOURCE_DIR}/${SOURCE}
                       DEPENDS rezc ${CMAKE_CURRENT_SOURCE_DIR}/${SOURCE}
                       DEPFILE ${OUTPUT}.d
                       WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
                       COMMENT "Compiling resources of ${TARGET}")
    add_custom_target(${TARGET}_rsrc ALL DEPENDS ${OUTPUT})
    add_dependencies(${TARGET} ${TARGET}_rsrc)
  endif()
endfunction()
