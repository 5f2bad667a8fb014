# The native build drives the two 32-bit builds: the modules need the artwork drawn here, and the
# stand-in's tests need the modules. Both rebuild on every build so that dist/ is never stale.
include(ExternalProject)

ExternalProject_Add(modules_win32
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${CMAKE_BINARY_DIR}/modules-win32
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/toolchain-mingw-i686.cmake
    -DPP_TARGET=modules
    -DCMAKE_BUILD_TYPE=Release
    -DPP_ARTWORK_DIR=${PP_ARTWORK_DIR}
    -DPP_DIST_DIR=${PP_DIST_DIR}
    -DPP_FINISH_MODULE=${PP_FINISH_MODULE}
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  DEPENDS artwork finish_module)

ExternalProject_Add(standin_i686
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${CMAKE_BINARY_DIR}/standin-i686
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/toolchain-i686-linux.cmake
    -DPP_TARGET=standin
    # Optimised, as it runs under emulation, with line tables only (the project's RelWithDebInfo).
    -DCMAKE_BUILD_TYPE=RelWithDebInfo
    -DPP_DIST_DIR=${PP_DIST_DIR}
    -DPP_TESTDATA_DIR=${PP_TESTDATA_DIR}
  # Only the program the native panelhost runs; its tests are the next target's.
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target panelhost
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  DEPENDS modules_win32)

set(PP_STANDIN_DIR ${CMAKE_BINARY_DIR}/standin-i686 CACHE INTERNAL "")

# The rest of the stand-in build: its test programs (part of `all`, not of `product`).
add_custom_target(standin_i686_tests ALL
  COMMAND ${CMAKE_COMMAND} --build ${PP_STANDIN_DIR}
  COMMENT "Building the 32-bit stand-in's tests"
  VERBATIM)
add_dependencies(standin_i686_tests standin_i686)

# Everything the 32-bit stand-in tests, each program once under qemu-i386 and each of its tests a
# CTest test of this build (i686/SUITE.NAME), from the list of programs the stand-in's build writes.
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/standin_tests.cmake CONTENT "\
set(PP_RESULT_RUNNER \"$<TARGET_FILE:pp_test_result>\")
set(PP_RESULT_DIR \"${CMAKE_BINARY_DIR}/test-results\")
include(\"${PROJECT_SOURCE_DIR}/cmake/result_tests.cmake\")
function(pp_standin_program name program labels)
  pp_result_program(i686 \${name} \"qemu-i386;\${program}\" \"qemu-i386;\${program}\" \"\${labels}\")
endfunction()
function(pp_standin_plain name program arguments)
  string(REPLACE \"|\" \";\" arguments \"\${arguments}\")
  add_test(i686/\${name} qemu-i386 \${program} \${arguments})
  set_tests_properties(i686/\${name} PROPERTIES LABELS \"standin;slow\")
endfunction()
if(EXISTS \"${PP_STANDIN_DIR}/test_programs.cmake\")
  include(\"${PP_STANDIN_DIR}/test_programs.cmake\")
else()
  add_test(i686_NOT_BUILT \"${PP_STANDIN_DIR}/test_programs.cmake\")
  set_tests_properties(i686_NOT_BUILT PROPERTIES LABELS \"standin;slow\")
endif()
")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_BINARY_DIR}/standin_tests.cmake)

pp_write_module_facts(modules_win32)

# The window worker for the Wine engine (PP_TARGET=windows), and the master Wine prefix it runs in,
# made once per build tree (about 10 s and 590 MB) where Wine is installed.
ExternalProject_Add(windows_worker
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${CMAKE_BINARY_DIR}/windows-worker
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/toolchain-mingw-i686-worker.cmake
    -DPP_TARGET=windows
    -DCMAKE_BUILD_TYPE=RelWithDebInfo
  BUILD_ALWAYS ON
  INSTALL_COMMAND "")
set(PP_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix CACHE INTERNAL "")
add_custom_command(OUTPUT ${PP_WINE_PREFIX}.made
  COMMAND ${CMAKE_COMMAND} -DPANELHOST=$<TARGET_FILE:panelhost> -DPREFIX=${PP_WINE_PREFIX}
          -DSTAMP=${PP_WINE_PREFIX}.made -P ${PROJECT_SOURCE_DIR}/cmake/wine_prefix.cmake
  DEPENDS panelhost
  COMMENT "Making the master Wine prefix (once per build tree)"
  VERBATIM)
add_custom_target(wine_prefix ALL DEPENDS ${PP_WINE_PREFIX}.made)

# The gauge behaviour tests built for Windows, run under Wine in the Wine engine's room on dist/.
add_test(NAME gauges_wine
  COMMAND ${CMAKE_COMMAND} -DPANELHOST=$<TARGET_FILE:panelhost> -DPREFIX=${PP_WINE_PREFIX}
          -DPROGRAM=${CMAKE_BINARY_DIR}/windows-worker/tests/gauges/gauge_tests.exe -DDIST=${PP_DIST_DIR}
          -P ${PROJECT_SOURCE_DIR}/cmake/wine_test.cmake)
set_tests_properties(gauges_wine PROPERTIES SKIP_REGULAR_EXPRESSION "^skipped: " LABELS "wine;gauges;slow")
