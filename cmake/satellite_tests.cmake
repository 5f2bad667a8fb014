# The ci preset's whole run as one CTest: the sanitizer build and the fuzz build are tests of this
# build too, each tree configured and built by a fixture (cmake/build_preset.cmake) while the other
# tests run, then its tests.
#   PP_TEST_SANITIZED     the host's unit tests built again with ASan and UBSan (the `sanitize`
#                         preset, build/sanitize), each of their tests one CTest test
#                         (sanitize/SUITE.NAME), the list read from this build's own programs
#   PP_TEST_FUZZ_SECONDS  each fuzz target of the `fuzz` preset (build/fuzz) for so long (0: none)
option(PP_TEST_SANITIZED "run the host's tests built with the sanitizers too (the ci preset)" OFF)
set(PP_TEST_FUZZ_SECONDS 0 CACHE STRING "fuzz each reader for so many seconds in the tests (the ci preset)")

if(PP_TEST_SANITIZED)
  add_test(NAME sanitize/build COMMAND ${CMAKE_COMMAND} -DPRESET=sanitize -DIDLE=ON
    -P ${PROJECT_SOURCE_DIR}/cmake/build_preset.cmake WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
  set_tests_properties(sanitize/build PROPERTIES FIXTURES_SETUP sanitize_tree LABELS "sanitize;slow"
    TIMEOUT 3600 COST 100000)
  set(sanitized_dir ${PROJECT_SOURCE_DIR}/build/sanitize)
  set(content "set(PP_RESULT_RUNNER \"$<TARGET_FILE:pp_test_result>\")
set(PP_RESULT_DIR \"${CMAKE_BINARY_DIR}/test-results\")
include(\"${PROJECT_SOURCE_DIR}/cmake/result_tests.cmake\")
")
  list(JOIN PP_SANITIZER_ENVIRONMENT "\" \"" environment)
  foreach(path services/host_unit_tests services/host_tests scene/scene_tests containment/containment_tests)
    get_filename_component(program ${path} NAME)
    string(APPEND content "pp_result_program(sanitize ${program} \"$<TARGET_FILE:${program}>\"
  \"${sanitized_dir}/tests/${path}\" \"sanitize;slow\" REQUIRES sanitize_tree
  ENVIRONMENT \"${environment}\")
")
  endforeach()
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/sanitized_tests.cmake CONTENT "${content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_BINARY_DIR}/sanitized_tests.cmake)
endif()

if(PP_TEST_FUZZ_SECONDS GREATER 0)
  # At normal priority, unlike the sanitizer build: the fuzzing after it is the run's longest chain.
  add_test(NAME fuzz/build COMMAND ${CMAKE_COMMAND} -DPRESET=fuzz
    -P ${PROJECT_SOURCE_DIR}/cmake/build_preset.cmake WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
  set_tests_properties(fuzz/build PROPERTIES FIXTURES_SETUP fuzz_tree LABELS "fuzz;slow" TIMEOUT 3600
    COST 90000)
  # Its tests are fuzz/TARGET, beside the seed tests of the readers (fuzz/CMakeLists.txt).
endif()
