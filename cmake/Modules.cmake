# lg_add_module(NAME
#     ENTRIES kind:symbol:Menu Name ...   one per exported entry
#     SOURCES file.cpp ...
#     [RESOURCES file.r]                  compiled into NAME.rsrc beside the module
#     [LIBS target ...]                   static helper libraries linked in
#     [SETTINGS HEADER DECLARATION | SETTINGS NONE]
#                                         the settings record's declaration (a
#                                         constexpr lgsettings::Declaration in
#                                         HEADER), or NONE for a filter without one
#     [EXTENSIONS ext ...]                a format module: the file name extensions of
#                                         its files (without the dot, lower case)
#     [FILE_TYPES type ...]               a format module: the file types of its files
#     [WRITE_MODES mode ...]              a format module that writes files: the modes
#                                         it takes (bitmap grey indexed rgb cmyk hsl hsb
#                                         multichannel duotone lab)
#     [EXPORTS symbol ...]                data symbols the module exports beside its entries
#     [TEST_ONLY])                        built only with the tests, into test-plugins/
#
# Builds NAME.so (the loadable module, exporting exactly its entries) and,
# with the tests, NAME_static from the same sources, whose entries keep their
# C++ names so unit tests and fuzzers can call them. Writes NAME.plugin, the
# description plughost reads to list the module and find its entries, and,
# for a format module, the files it reads and writes: a module without
# WRITE_MODES only reads; one with them also writes its extensions. With
# SETTINGS, the declaration's description goes into NAME.rsrc as 'phSD' 0,
# where plughost reads the fields' names, ranges and defaults.
#
# Out of this tree (find_package(Lumograph)) the same function builds a
# module against the installed package.
set(LG_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})
if(NOT DEFINED LG_RIDEDU_TARGET)
  set(LG_RIDEDU_TARGET ridedu)
  set(LG_PROTOCOL_TARGET protocol)
  set(LG_REZC_TARGET rezc)
endif()
if(NOT DEFINED LG_PLUGIN_DIR)
  set(LG_PLUGIN_DIR ${CMAKE_BINARY_DIR}/plugins)
endif()

function(lg_add_module NAME)
  cmake_parse_arguments(M "TEST_ONLY" "RESOURCES" "ENTRIES;SOURCES;LIBS;SETTINGS;EXTENSIONS;FILE_TYPES;WRITE_MODES;EXPORTS" ${ARGN})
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
  target_link_libraries(${NAME} PRIVATE ${LG_RIDEDU_TARGET} ${LG_PROTOCOL_TARGET} ${M_LIBS})
  target_link_options(${NAME} PRIVATE ${LG_LINK_NO_UNDEFINED})
  # One search path for both layouts (installed: lib/lumograph/plugins,
  # the libraries two up; built: plugins/ beside lib/), used in the build
  # tree as well: CMake's own build path for an installed target ends with
  # an empty entry, which the loader takes for the current directory.
  set_target_properties(${NAME} PROPERTIES PREFIX "" SUFFIX ".so" LIBRARY_OUTPUT_DIRECTORY ${outdir}
                        INSTALL_RPATH "$ORIGIN/../..;$ORIGIN/../lib" BUILD_WITH_INSTALL_RPATH ON)
  if(NOT M_TEST_ONLY AND LG_INSTALL_MODULES)
    install(TARGETS ${NAME} LIBRARY DESTINATION ${LG_INSTALL_PLUGIN_DIR})
    install(FILES ${outdir}/${NAME}.plugin DESTINATION ${LG_INSTALL_PLUGIN_DIR})
    if(M_RESOURCES OR M_SETTINGS)
      install(FILES ${outdir}/${NAME}.rsrc DESTINATION ${LG_INSTALL_PLUGIN_DIR})
    endif()
  endif()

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
  foreach(field EXTENSIONS FILE_TYPES WRITE_MODES)
    if(M_${field})
      string(TOLOWER "${field}" keyword)
      string(REPLACE "_" "-" keyword "${keyword}")
      list(JOIN M_${field} "," values)
      string(APPEND desc "${keyword} ${values}\n")
    endif()
  endforeach()
  list(APPEND symbols ${M_EXPORTS})
  file(WRITE ${outdir}/${NAME}.plugin "${desc}")

  # Only the entries and the named data leave the module, whatever else the
  # compiler marks as visible (weak type information from library headers,
  # for instance).
  set(map "{\n  global:\n")
  foreach(sym ${symbols})
    string(APPEND map "    ${sym};\n")
  endforeach()
  string(APPEND map "  local: *;\n};\n")
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${NAME}.exports.map "${map}")
  target_link_options(${NAME} PRIVATE -Wl,--version-script=${CMAKE_CURRENT_BINARY_DIR}/${NAME}.exports.map)
  set_property(TARGET ${NAME} APPEND PROPERTY LINK_DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/${NAME}.exports.map)

  if(M_SETTINGS)
    lg_settings_description(${NAME} "${M_SETTINGS}" "${M_LIBS}" settings_description)
    # The module's resources with the description added.
    set(wrapper ${CMAKE_CURRENT_BINARY_DIR}/${NAME}.with-settings.r)
    set(text "# Generated by lg_add_module: ${NAME}'s resources and its settings description.\n")
    if(M_RESOURCES)
      get_filename_component(resources ${M_RESOURCES} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
      string(APPEND text "import \"${resources}\"\n")
    endif()
    string(APPEND text "resource 'phSD' 0 \"settings\" include \"${settings_description}\"\n")
    file(CONFIGURE OUTPUT ${wrapper} CONTENT "${text}" @ONLY)
    lg_compile_resources(${NAME} ${wrapper} ${outdir}/${NAME}.rsrc ${settings_description})
  elseif(M_RESOURCES)
    lg_compile_resources(${NAME} ${M_RESOURCES} ${outdir}/${NAME}.rsrc)
  endif()

  if(LG_TESTS)
    add_library(${NAME}_static STATIC ${M_SOURCES})
    target_link_libraries(${NAME}_static PUBLIC ${LG_RIDEDU_TARGET} ${LG_PROTOCOL_TARGET} ${M_LIBS})
    add_test(NAME plugin.${NAME}.exports
             COMMAND ${CMAKE_COMMAND} -DMODULE=$<TARGET_FILE:${NAME}> "-DSYMBOLS=${symbols}"
                     -P ${PROJECT_SOURCE_DIR}/cmake/CheckExports.cmake)
  endif()
endfunction()

# The description of a module's settings declaration (SETTINGS HEADER
# DECLARATION): a small program built from the header writes it. SETTINGS
# NONE describes an empty record. Sets OUT_VAR to the description file.
function(lg_settings_description NAME SETTINGS LIBS OUT_VAR)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${NAME}.settings.txt)
  list(GET SETTINGS 0 header)
  if(header STREQUAL "NONE")
    file(CONFIGURE OUTPUT ${out} CONTENT "record 0\n")
  else()
    list(LENGTH SETTINGS n)
    if(NOT n EQUAL 2)
      message(FATAL_ERROR "lg_add_module(${NAME}): SETTINGS takes a header and a declaration, or NONE")
    endif()
    list(GET SETTINGS 1 declaration)
    add_executable(${NAME}_settings_description ${LG_CMAKE_DIR}/SettingsDescription.cpp)
    target_compile_definitions(${NAME}_settings_description PRIVATE "LG_SETTINGS_HEADER=\"${header}\""
                               LG_SETTINGS_DECLARATION_NAME=${declaration})
    target_include_directories(${NAME}_settings_description PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${NAME}_settings_description PRIVATE ${LG_PROTOCOL_TARGET} ${LIBS})
    set_target_properties(${NAME}_settings_description PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    add_custom_command(OUTPUT ${out}
                       COMMAND ${NAME}_settings_description ${out}
                       DEPENDS ${NAME}_settings_description
                       COMMENT "Describing the settings of ${NAME}")
  endif()
  set(${OUT_VAR} ${out} PARENT_SCOPE)
endfunction()

# Resource sources (docs/resource-text-format.md) are compiled by the
# project's resource compiler into NAME.rsrc beside the module. Further
# arguments are generated files the source includes.
function(lg_compile_resources TARGET SOURCE OUTPUT)
  if(TARGET ${LG_REZC_TARGET})
    get_filename_component(source ${SOURCE} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    add_custom_command(OUTPUT ${OUTPUT}
                       COMMAND ${LG_REZC_TARGET} --depfile ${OUTPUT}.d -o ${OUTPUT} ${source}
                       DEPENDS ${LG_REZC_TARGET} ${source} ${ARGN}
                       DEPFILE ${OUTPUT}.d
                       WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
                       COMMENT "Compiling resources of ${TARGET}")
    add_custom_target(${TARGET}_rsrc ALL DEPENDS ${OUTPUT})
    add_dependencies(${TARGET} ${TARGET}_rsrc)
  endif()
endfunction()
