# pp_add_gauge: one gauge deliverable, called from gauges/<gauge>/CMakeLists.txt.
#
#   pp_add_gauge(MODULE SARN.RPM GAUGE sarn.rpm SOURCES tachometer.cpp ARTWORK artwork.cpp
#                BITMAPS 1000 2000 VERSION 1.0.0
#                DESCRIPTION "Flight Simulator 98 Gauge" PRODUCT "sarn.rpm")
#
# GAUGE is the name the gauge's header declares (the one a panel configuration asks for); the
# tests check that the built module declares it.
#
# native build:  the gauge as a shared library (modules/<MODULE>.so) for dlopen, and the artwork
#                tool that draws its bitmaps into ${PP_ARTWORK_DIR}/<gauge>/<resource>.bmp; the
#                facts about the module for ${PP_NATIVE_MODULE_DIR}/modules.json (module_facts.cmake);
# standin build: only the module's name, for the tests that run every shipped gauge;
# modules build: <MODULE>.gau in ${PP_DIST_DIR}, a 32-bit Windows DLL with those bitmaps and a
#                version record: linked with module.ld into three sections, then finished by
#                finish_module (directory entries, no symbol table).
set(PP_GAUGE_MODULES "" CACHE INTERNAL "module names of every gauge, in build order")
include(${CMAKE_CURRENT_LIST_DIR}/module_facts.cmake)

# The modules build's last step for each module (see finish_module.cpp), a program for this machine:
# the native build makes it and hands its path to the modules build.
if(PP_TARGET STREQUAL "native")
  add_executable(finish_module ${CMAKE_CURRENT_LIST_DIR}/finish_module.cpp)
  target_link_libraries(finish_module PRIVATE pp_readers)
  set_target_properties(finish_module PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/build-tools)
  set(PP_FINISH_MODULE ${CMAKE_BINARY_DIR}/build-tools/finish_module)
elseif(PP_TARGET STREQUAL "modules" AND NOT PP_FINISH_MODULE)
  message(FATAL_ERROR "the modules build needs -DPP_FINISH_MODULE=PATH (the native build passes it)")
endif()

function(pp_add_gauge)
  cmake_parse_arguments(G "" "MODULE;GAUGE;VERSION;DESCRIPTION;PRODUCT" "SOURCES;ARTWORK;BITMAPS" ${ARGN})
  foreach(required MODULE GAUGE VERSION DESCRIPTION PRODUCT BITMAPS)
    if(NOT G_${required})
      message(FATAL_ERROR "pp_add_gauge in ${CMAKE_CURRENT_SOURCE_DIR}: ${required} is missing")
    endif()
  endforeach()
  get_filename_component(gauge_dir "${CMAKE_CURRENT_SOURCE_DIR}" NAME)
  set(sources ${G_SOURCES} ${PROJECT_SOURCE_DIR}/frame/module.cpp)
  set(PP_GAUGE_MODULES ${PP_GAUGE_MODULES} ${G_MODULE} CACHE INTERNAL "")

  if(PP_TARGET STREQUAL "native")
    add_library(gauge_${gauge_dir}_records OBJECT ${sources})
    target_include_directories(gauge_${gauge_dir}_records PUBLIC ${PROJECT_SOURCE_DIR})
    # Declarations name only the fields they set; the rest are zero on purpose.
    target_compile_options(gauge_${gauge_dir}_records PRIVATE -Wno-missing-field-initializers)
    set_target_properties(gauge_${gauge_dir}_records PROPERTIES
      POSITION_INDEPENDENT_CODE ON CXX_VISIBILITY_PRESET hidden)

    add_library(gauge_${gauge_dir} MODULE $<TARGET_OBJECTS:gauge_${gauge_dir}_records>)
    set_target_properties(gauge_${gauge_dir} PROPERTIES
      OUTPUT_NAME "${G_MODULE}" PREFIX "" SUFFIX ".so"
      LIBRARY_OUTPUT_DIRECTORY ${PP_NATIVE_MODULE_DIR})
    add_dependencies(native_modules gauge_${gauge_dir})
    # Installed beside the host's stand-in, with the record of their bytes (cmake/install.cmake).
    install(TARGETS gauge_${gauge_dir} LIBRARY DESTINATION lib/pistonpanel/modules)
    pp_record_module_facts(MODULE ${G_MODULE} GAUGE ${G_GAUGE} DIRECTORY ${gauge_dir} VERSION ${G_VERSION}
      DESCRIPTION ${G_DESCRIPTION} PRODUCT ${G_PRODUCT} BITMAPS ${G_BITMAPS})

    if(G_ARTWORK)
      # The drawing, compiled once for the tool that draws the bitmaps and the gauge's artwork test.
      add_library(gauge_${gauge_dir}_artwork OBJECT ${G_ARTWORK})
      target_link_libraries(gauge_${gauge_dir}_artwork PRIVATE pp_art gauge_${gauge_dir}_records)
      add_executable(artwork_${gauge_dir} ${PROJECT_SOURCE_DIR}/art/artwork_main.cpp)
      target_link_libraries(artwork_${gauge_dir} PRIVATE gauge_${gauge_dir}_artwork pp_art gauge_${gauge_dir}_records)
      set(outputs "")
      foreach(bitmap ${G_BITMAPS})
        list(APPEND outputs ${PP_ARTWORK_DIR}/${gauge_dir}/${bitmap}.bmp)
      endforeach()
      add_custom_command(OUTPUT ${outputs}
        COMMAND artwork_${gauge_dir} ${PP_ARTWORK_DIR}/${gauge_dir}
        DEPENDS artwork_${gauge_dir}
        COMMENT "Drawing the ${G_MODULE} bitmaps")
      add_custom_target(artwork_${gauge_dir}_bitmaps DEPENDS ${outputs})
      add_dependencies(artwork artwork_${gauge_dir}_bitmaps)
    endif()

  elseif(PP_TARGET STREQUAL "modules")
    set(PP_GAUGE_MODULE ${G_MODULE})
    set(PP_GAUGE_DESCRIPTION ${G_DESCRIPTION})
    set(PP_GAUGE_PRODUCT ${G_PRODUCT})
    set(PP_GAUGE_VERSION ${G_VERSION})
    string(REPLACE "." "," PP_GAUGE_VERSION_COMMAS "${G_VERSION},0")
    set(PP_GAUGE_BITMAP_LINES "")
    set(bitmap_files "")
    foreach(bitmap ${G_BITMAPS})
      set(file ${PP_ARTWORK_DIR}/${gauge_dir}/${bitmap}.bmp)
      string(APPEND PP_GAUGE_BITMAP_LINES "0x${bitmap} BITMAP \"${file}\"\n")
      list(APPEND bitmap_files ${file})
    endforeach()
    set(rc ${CMAKE_CURRENT_BINARY_DIR}/${G_MODULE}.rc)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/gauge.rc.in ${rc} @ONLY)
    set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS "${bitmap_files}")

    add_library(gauge_${gauge_dir} SHARED ${sources} ${rc} ${PROJECT_SOURCE_DIR}/cmake/exports.def)
    target_include_directories(gauge_${gauge_dir} PRIVATE ${PROJECT_SOURCE_DIR})
    set(script ${PROJECT_SOURCE_DIR}/cmake/module.ld)
    set_target_properties(gauge_${gauge_dir} PROPERTIES
      OUTPUT_NAME "${G_MODULE}" PREFIX "" SUFFIX ".gau"
      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/linked
      LINK_DEPENDS ${script})
    # i686 with x87 floating point only, no run-time library, nothing imported; optimised for size,
    # as a gauge runs a few steps of arithmetic a frame and every 512 bytes of code is a block of file.
    target_compile_options(gauge_${gauge_dir} PRIVATE
      -march=i686 -mfpmath=387 -mno-sse -mno-sse2 -mno-mmx -mno-3dnow
      -ffreestanding -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables
      -fno-stack-protector -Os
      -Wall -Wextra -Wno-missing-field-initializers)
    target_link_options(gauge_${gauge_dir} PRIVATE
      -nostdlib -Wl,-e,_DllEntry@12 -Wl,-T,${script}
      -Wl,--subsystem,windows:4.0
      -Wl,--major-os-version,4 -Wl,--minor-os-version,0
      -Wl,--disable-dynamicbase -Wl,--enable-reloc-section
      -Wl,--no-insert-timestamp
      # One fixed preferred base: ld's automatic base hashes the output path, so the same sources
      # built into another directory would give other bytes.
      -Wl,--disable-auto-image-base -Wl,--image-base,0x10000000)

    set(gau ${PP_DIST_DIR}/${G_MODULE}.gau)
    add_custom_command(OUTPUT ${gau}
      COMMAND ${PP_FINISH_MODULE} $<TARGET_FILE:gauge_${gauge_dir}> ${gau}
      DEPENDS gauge_${gauge_dir} ${PP_FINISH_MODULE}
      COMMENT "Finishing ${G_MODULE}.gau"
      VERBATIM)
    add_custom_target(gauge_${gauge_dir}_gau ALL DEPENDS ${gau})
  endif()
endfunction()
