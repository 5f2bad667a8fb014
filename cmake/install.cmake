# What `cmake --install` puts under a prefix, and the Debian package CPack makes of it. panelhost
# finds everything from its own place (tools/engine/program_parts.h):
#   bin/panelhost                                 the host
#   lib/pistonpanel/panelhost32                   the 32-bit stand-in (static i686, run under qemu-i386)
#   lib/pistonpanel/modules/*.so, modules.json    the native builds of the gauges and their record
#   share/pistonpanel/gauges/*.gau                the ten modules the simulator loads
#   share/man/man1/panelhost.1.gz                 the manual, made from --help
#   share/bash-completion/completions/panelhost   completion of commands and options
#   share/doc/pistonpanel/                        the guides, the example panel and scenarios
# The parts the cross builds make (panelhost32, the .gau files, modules.json) must be built first:
# the `product` target builds them all.
find_program(PP_HELP2MAN help2man)
if(NOT PP_HELP2MAN)
  message(WARNING "help2man is missing (scripts/setup installs it): no man page is made or installed")
endif()

set(PP_MAN_PAGE ${CMAKE_BINARY_DIR}/man/panelhost.1)
if(PP_HELP2MAN)
  add_custom_command(OUTPUT ${PP_MAN_PAGE}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${PROJECT_SOURCE_DIR}/tools/install/man_page.sh $<TARGET_FILE:panelhost> ${PP_MAN_PAGE}
    COMMAND gzip -9 -n -f ${PP_MAN_PAGE}
    DEPENDS panelhost ${PROJECT_SOURCE_DIR}/tools/install/man_page.sh
    COMMENT "Writing panelhost's man page from its --help"
    VERBATIM)
  add_custom_target(man_page ALL DEPENDS ${PP_MAN_PAGE}.gz)
else()
  add_custom_target(man_page)
endif()

# The changelog a Debian package carries, with this version.
configure_file(${PROJECT_SOURCE_DIR}/tools/install/changelog.in ${CMAKE_BINARY_DIR}/install/changelog @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/install/changelog.gz
  COMMAND gzip -9 -n -k -f ${CMAKE_BINARY_DIR}/install/changelog
  DEPENDS ${CMAKE_BINARY_DIR}/install/changelog
  VERBATIM)
add_custom_target(install_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/install/changelog.gz)

install(TARGETS panelhost RUNTIME DESTINATION bin)
# The stand-in's build keeps its line tables (a fault names file and line); the installed copy is
# stripped, as every installed program is.
install(PROGRAMS ${CMAKE_BINARY_DIR}/standin-i686/tools/panelhost32 DESTINATION lib/pistonpanel)
if(CMAKE_STRIP)
  install(CODE "execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-all \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/pistonpanel/panelhost32\" COMMAND_ERROR_IS_FATAL ANY)")
endif()
# The window worker for the Wine engine, a 32-bit Windows program that Wine runs (not the system),
# stripped with mingw's own strip.
set(pp_installed_worker lib/pistonpanel/panelhost-worker.exe)
install(FILES ${CMAKE_BINARY_DIR}/windows-worker/tools/panelhost-worker.exe DESTINATION lib/pistonpanel)
find_program(PP_MINGW_STRIP i686-w64-mingw32-strip)
if(PP_MINGW_STRIP)
  install(CODE "execute_process(COMMAND \"${PP_MINGW_STRIP}\" --strip-all \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${pp_installed_worker}\" COMMAND_ERROR_IS_FATAL ANY)")
endif()
foreach(module IN LISTS PP_GAUGE_MODULES)
  install(FILES ${PP_DIST_DIR}/${module}.gau DESTINATION share/pistonpanel/gauges)
endforeach()
# The native builds of the gauges are installed where each is added (cmake/gauge.cmake).
install(FILES ${PP_NATIVE_MODULE_DIR}/modules.json DESTINATION lib/pistonpanel/modules)
if(PP_HELP2MAN)
  install(FILES ${PP_MAN_PAGE}.gz DESTINATION share/man/man1)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/tools/install/panelhost.bash DESTINATION share/bash-completion/completions
  RENAME panelhost)
install(FILES ${PROJECT_SOURCE_DIR}/tools/install/copyright ${CMAKE_BINARY_DIR}/install/changelog.gz
  DESTINATION share/doc/pistonpanel)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION share/doc/pistonpanel)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION share/doc/pistonpanel/guides FILES_MATCHING PATTERN "*.md"
  PATTERN "*.txt" PATTERN "*.png")
install(FILES ${PROJECT_SOURCE_DIR}/examples/panel/panel.cfg ${PROJECT_SOURCE_DIR}/examples/panel/panel_background.bmp
  DESTINATION share/doc/pistonpanel/examples/panel)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/scenarios/ DESTINATION share/doc/pistonpanel/examples/scenarios
  FILES_MATCHING PATTERN "*.txt")
install(FILES ${PROJECT_SOURCE_DIR}/tools/install/lintian-overrides DESTINATION share/lintian/overrides
  RENAME pistonpanel)

# The Debian package: dist/pistonpanel_<version>_amd64.deb.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pistonpanel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "pistonpanel developers <pistonpanel@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "gauge modules for a flight simulator's 2D panel, and their Linux host")
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Ten gauges for the 2D cockpit panel of a single-engine piston aircraft,\n"
  "built as 32-bit Windows modules (.gau) for a 1998-2000 PC flight\n"
  "simulator, and panelhost, which loads those modules on Linux, drives them\n"
  "as the simulator does, renders them to PNG, clicks them, plays scenarios\n"
  "as animated GIFs and serves a panel live to a browser. Modules other than\n"
  "its own builds run contained in a 32-bit stand-in under qemu-i386.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# The libraries panelhost links, as dpkg-shlibdeps finds them, and what it runs and draws with.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qemu-user, fonts-dejavu-core")
# Wine runs modules that import Windows DLLs (--engine wine); without it they are refused, named.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "wine, wine32")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "flightgear")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_OUTPUT_FILE_PREFIX ${PP_DIST_DIR})
include(CPack)
