# The Windows build (PP_TARGET=windows, cmake/toolchain-mingw-i686-worker.cmake): the host's core
# with the system's loader and the window worker, as panelhost-worker.exe, for the Wine engine.
# The header-only libraries come from the native system's include directory, which holds glibc's
# headers too: only their own folders are put on the include path.
set(pp_windows_includes ${CMAKE_BINARY_DIR}/third-party-headers)
file(MAKE_DIRECTORY ${pp_windows_includes})
foreach(folder nlohmann CLI)
  if(NOT EXISTS /usr/include/${folder})
    message(FATAL_ERROR "/usr/include/${folder} is missing (scripts/setup installs it)")
  endif()
  file(CREATE_LINK /usr/include/${folder} ${pp_windows_includes}/${folder} SYMBOLIC)
endforeach()
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${pp_windows_includes})
add_library(CLI11::CLI11 INTERFACE IMPORTED)
target_include_directories(CLI11::CLI11 SYSTEM INTERFACE ${pp_windows_includes})

# The rest is the shared build: the host's folders, tools/ (the worker alone) and, as the gauge
# behaviour tests' third run (the native build's gauges_wine test), tests/support and tests/gauges,
# on the .gau bytes of dist/, which the Wine engine's room shows as D:.
set(PP_DIST_DIR "D:")
