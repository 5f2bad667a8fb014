# cmake -DPRESET=NAME [-DIDLE=ON] -P cmake/build_preset.cmake, from the source directory:
# configures and builds one preset's tree (CMakePresets.json); with IDLE at idle CPU priority, so
# that it takes only what the tests running beside it leave. A fixture of the ci run's tests.
execute_process(COMMAND ${CMAKE_COMMAND} --preset ${PRESET} OUTPUT_QUIET RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "configuring the ${PRESET} preset failed (${status})")
endif()
set(prefix "")
if(IDLE)
  find_program(CHRT chrt)
  if(CHRT)
    set(prefix ${CHRT} --idle 0)
  endif()
endif()
execute_process(COMMAND ${prefix} ${CMAKE_COMMAND} --build --preset ${PRESET} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "building the ${PRESET} preset failed (${status})")
endif()
