# GoogleTest. The native build links Debian's prebuilt libraries (libgtest-dev, libgmock-dev); the
# 32-bit stand-in cannot link x86-64 libraries, so it compiles Debian's sources
# (/usr/src/googletest) with its own toolchain, with light optimisation and no debug information:
# only the tests' own code is ever looked at in a debugger.
if(PP_TARGET STREQUAL "native")
  find_package(GTest CONFIG REQUIRED)
else()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  foreach(library gtest gtest_main gmock gmock_main)
    target_compile_options(${library} PRIVATE -O1 -g0)
  endforeach()
  if(NOT TARGET GTest::gtest_main)
    add_library(GTest::gtest_main ALIAS gtest_main)
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gmock ALIAS gmock)
  endif()
endif()
include(GoogleTest)

if(PP_TARGET STREQUAL "standin" OR PP_TARGET STREQUAL "windows")
  # Under qemu-i386 (and under Wine) every process pays for starting the emulator and the static program, several
  # times what a test takes: each test program of the stand-in runs once with all its tests. Here
  # that is one CTest test per program; the native build lists every test of them on its own, read
  # from the program's results (cmake/result_tests.cmake), from the list this build writes of its
  # test programs.
  function(gtest_discover_tests target)
    add_test(NAME ${target} COMMAND ${target})
    set_property(GLOBAL APPEND PROPERTY PP_TEST_PROGRAMS ${target})
  endfunction()
endif()

# pp_test_labels(TARGET LABEL...): the CTest labels of every test of a GoogleTest program (after
# its gtest_discover_tests). The labels in use:
#   unit         quick: in-process or a short run of the command, a second or less each;
#                `ctest -L unit` is the run after every change
#   slow         everything longer: hostile commands, killed plays, builds of their own, fuzzing
#   gauges       the shipped gauges' behaviour, artwork and files
#   standin      the 32-bit stand-in: its own tests under qemu-i386 and the native ones that start it
#   containment  hostile modules and the commands that run them
#   wine         the Wine engine: foreign modules, the gauge tests built for Windows
#   browser      the live page in chromium
#   flightgear   FlightGear as the aircraft source
#   sanitize     the host's tests built again with ASan and UBSan
#   fuzz         the readers' fuzzers
# Every test carries at least one of them: pp_test_labels refuses another name, and the test
# test_labels fails, naming them, while some test of the build carries none.
set(PP_TEST_LABEL_NAMES unit slow gauges standin containment wine browser flightgear sanitize fuzz)
list(JOIN PP_TEST_LABEL_NAMES ", " PP_TEST_LABEL_NAMES_SHOWN)
# The host catches module faults itself: ASan must leave SIGSEGV, SIGBUS, SIGFPE and SIGILL to it.
set(PP_SANITIZER_ENVIRONMENT
  "ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:allow_user_segv_handler=1:detect_stack_use_after_return=0"
  "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")

function(pp_test_labels target)
  if(NOT ARGN)
    message(FATAL_ERROR "pp_test_labels(${target}): no label given; the labels are ${PP_TEST_LABEL_NAMES_SHOWN}")
  endif()
  foreach(label ${ARGN})
    if(NOT label IN_LIST PP_TEST_LABEL_NAMES)
      message(FATAL_ERROR "pp_test_labels(${target}): no label \"${label}\"; the labels are ${PP_TEST_LABEL_NAMES_SHOWN}")
    endif()
  endforeach()
  if(PP_TARGET STREQUAL "standin" OR PP_TARGET STREQUAL "windows")
    set_tests_properties(${target} PROPERTIES LABELS "${ARGN}")
    set_property(GLOBAL PROPERTY PP_TEST_LABELS_${target} "${ARGN}")
    return()
  endif()
  # The tests are discovered when CTest starts (DISCOVERY_MODE PRE_TEST), so their labels are set
  # then too, by a file CTest reads after the discovered list.
  set(properties "LABELS \"${ARGN}\"")
  if(PP_SANITIZE)
    string(APPEND properties " ENVIRONMENT \"${PP_SANITIZER_ENVIRONMENT}\"")
  endif()
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake)
  file(WRITE ${file} "if(${target}_TESTS)\n  set_tests_properties(\${${target}_TESTS} PROPERTIES ${properties})\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()

if(PP_TARGET STREQUAL "native" AND NOT PP_SANITIZE)
  add_test(NAME test_labels COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR}
    "-DLABELS=${PP_TEST_LABEL_NAMES}" -P ${PROJECT_SOURCE_DIR}/cmake/check_test_labels.cmake)
  set_tests_properties(test_labels PROPERTIES LABELS unit)
endif()
