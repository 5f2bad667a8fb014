# cmake -DBUILD_DIR=DIR -DLABELS=unit;slow;... -P check_test_labels.cmake
# Fails, naming them, when some test of the build in DIR carries none of LABELS: a test added
# without pp_test_labels (or set_tests_properties(... LABELS ...)) would otherwise run in no
# labelled run, `ctest -L unit` included, without anyone noticing.
list(JOIN LABELS "|" alternatives)
list(JOIN LABELS ", " shown)
execute_process(
  COMMAND ${CMAKE_CTEST_COMMAND} --test-dir ${BUILD_DIR} --show-only=json-v1 -LE "^(${alternatives})$"
  OUTPUT_VARIABLE listed ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "ctest could not list the tests of ${BUILD_DIR}:\n${errors}")
endif()
string(JSON count LENGTH "${listed}" tests)
if(count EQUAL 0)
  message(STATUS "every test carries one of the labels ${shown}")
  return()
endif()
set(names "")
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  string(JSON name GET "${listed}" tests ${i} name)
  string(APPEND names "\n  ${name}")
endforeach()
message(FATAL_ERROR "${count} tests carry none of the labels ${shown}:${names}\n"
  "Give their program its labels with pp_test_labels(PROGRAM LABEL...) after its gtest_discover_tests, "
  "or a test of its own with set_tests_properties(NAME PROPERTIES LABELS ...) (cmake/googletest.cmake "
  "says what each label means).")
