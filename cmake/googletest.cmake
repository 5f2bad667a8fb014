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

if(PP_TARGET STREQUAL "standin")
  # Under qemu-i386 every process pays for starting the emulator and the static program, several
  # times what a test takes: each test program of the stand-in runs once with all its tests (one
  # CTest test per program, GoogleTest naming every failed test in its output), where the native
  # build lists each test on its own.
  function(gtest_discover_tests target)
    add_test(NAME ${target} COMMAND ${target})
  endfunction()
endif()
