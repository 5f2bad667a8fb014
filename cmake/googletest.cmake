# GoogleTest. The native build links Debian's prebuilt libraries (libgtest-dev, libgmock-dev); the
# 32-bit stand-in cannot link x86-64 libraries, so it compiles Debian's sources
# (/usr/src/googletest) with its own toolchain.
if(PP_TARGET STREQUAL "native")
  find_package(GTest CONFIG REQUIRED)
else()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  if(NOT TARGET GTest::gtest_main)
    add_library(GTest::gtest_main ALIAS gtest_main)
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gmock ALIAS gmock)
  endif()
endif()
include(GoogleTest)
