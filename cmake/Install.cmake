# What `cmake --install` puts under the prefix, and the CMake package that
# lets a module be built outside this tree:
#
#   find_package(Lumograph REQUIRED)
#   lg_add_module(MyFilter ENTRIES "filter:main:My Filter" SOURCES MyFilter.cpp
#                 SETTINGS MyFilterSettings.h kMyFilterSettings)
#
# The modules install themselves (lg_add_module); programs, libraries,
# headers and the package are listed here.
include(CMakePackageConfigHelpers)

# Installed targets keep their installed search path in the build tree too
# (the same relative layout): CMake's build path for them ends with an empty
# entry, which the loader takes for the current directory, so a library
# named like a system one in the folder plughost runs in would be loaded.
set_target_properties(plughost PROPERTIES INSTALL_RPATH "$ORIGIN/../lib" BUILD_WITH_INSTALL_RPATH ON)
set_target_properties(jpeg PROPERTIES INSTALL_RPATH "$ORIGIN" BUILD_WITH_INSTALL_RPATH ON)
install(TARGETS plughost RUNTIME DESTINATION bin)
install(TARGETS rezc EXPORT LumographTargets RUNTIME DESTINATION bin)
install(TARGETS ridedu protocol EXPORT LumographTargets LIBRARY DESTINATION lib)
install(TARGETS jpeg LIBRARY DESTINATION lib)
install(TARGETS imagelib LIBRARY DESTINATION lib)
install(FILES ${CMAKE_LIBRARY_OUTPUT_DIRECTORY}/System.rsrc DESTINATION lib)

install(DIRECTORY protocol/ DESTINATION include/lumograph/protocol
        FILES_MATCHING PATTERN "*.h" PATTERN "test" EXCLUDE)
install(DIRECTORY host/ridedu/ DESTINATION include/lumograph/ridedu
        FILES_MATCHING PATTERN "*.h" PATTERN "test" EXCLUDE)
install(DIRECTORY host/utils/ DESTINATION include/lumograph/utils
        FILES_MATCHING PATTERN "*.h" PATTERN "test" EXCLUDE)

set(LG_PACKAGE_DIR lib/cmake/Lumograph)
install(EXPORT LumographTargets NAMESPACE Lumograph:: DESTINATION ${LG_PACKAGE_DIR})
configure_package_config_file(cmake/LumographConfig.cmake.in ${CMAKE_BINARY_DIR}/LumographConfig.cmake
                              INSTALL_DESTINATION ${LG_PACKAGE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/LumographConfigVersion.cmake
                                 COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/LumographConfig.cmake ${CMAKE_BINARY_DIR}/LumographConfigVersion.cmake
              cmake/Modules.cmake cmake/SettingsDescription.cpp
        DESTINATION ${LG_PACKAGE_DIR})
