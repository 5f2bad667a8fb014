# Read by CTest when it starts (a directory's TEST_INCLUDE_FILES): the tests of GoogleTest programs
# that are run once for all their cases, one CTest test per case all the same. For each program:
#   PREFIX/PROGRAM      runs it once (pp_test_result run), a fixture of the tests below
#   PREFIX/SUITE.NAME   one case's outcome read from that run's results (pp_test_result check)
# so `ctest -R`, labels, --rerun-failed and the failure's own message work case by case, while the
# program starts once.
#
# pp_result_program(PREFIX NAME LIST_COMMAND RUN_COMMAND LABELS [REQUIRES FIXTURE]
#                   [ENVIRONMENT VAR=VALUE...])
#   LIST_COMMAND  the command (a list) that prints the program's cases (--gtest_list_tests is
#                 added); the list is kept beside the results and read again when the program is
#                 newer
#   RUN_COMMAND   the command (a list) that runs the program
# Set before: PP_RESULT_RUNNER (pp_test_result), PP_RESULT_DIR (where results and lists go).

function(pp_result_program prefix name list_command run_command labels)
  cmake_parse_arguments(PARSE_ARGV 5 arg "" "REQUIRES" "ENVIRONMENT")
  set(results "${PP_RESULT_DIR}/${prefix}-${name}.json")
  set(list_file "${PP_RESULT_DIR}/${prefix}-${name}.list")
  list(GET list_command -1 program)
  set(fixture "${prefix}/${name}")
  if(NOT EXISTS "${program}")
    # Said as a failing test, so that a missing build is never a quiet pass.
    add_test("${prefix}/${name}_NOT_BUILT" "${program}")
    set_tests_properties("${prefix}/${name}_NOT_BUILT" PROPERTIES LABELS "${labels}")
    return()
  endif()
  if(NOT EXISTS "${list_file}" OR "${program}" IS_NEWER_THAN "${list_file}")
    file(MAKE_DIRECTORY "${PP_RESULT_DIR}")
    execute_process(COMMAND ${list_command} --gtest_list_tests OUTPUT_VARIABLE listed
      RESULT_VARIABLE status TIMEOUT 120)
    if(NOT status EQUAL 0)
      add_test("${prefix}/${name}_NOT_LISTED" ${list_command} --gtest_list_tests)
      set_tests_properties("${prefix}/${name}_NOT_LISTED" PROPERTIES LABELS "${labels}")
      return()
    endif()
    file(WRITE "${list_file}" "${listed}")
  endif()

  add_test("${fixture}" "${PP_RESULT_RUNNER}" run "${results}" ${run_command})
  get_filename_component(directory "${program}" DIRECTORY)
  set_tests_properties("${fixture}" PROPERTIES FIXTURES_SETUP "${fixture}" LABELS "${labels}"
    WORKING_DIRECTORY "${directory}" TIMEOUT 900 COST 1000)
  if(arg_REQUIRES)
    set_tests_properties("${fixture}" PROPERTIES FIXTURES_REQUIRED "${arg_REQUIRES}")
  endif()
  if(arg_ENVIRONMENT)
    set_tests_properties("${fixture}" PROPERTIES ENVIRONMENT "${arg_ENVIRONMENT}")
  endif()

  # GoogleTest's list: "Suite." lines, then "  Name" lines (either may carry "  # ..." after it).
  file(STRINGS "${list_file}" lines)
  set(suite "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "  #.*$" "" line "${line}")
    if(line MATCHES "^  (.+)$")
      set(case "${suite}${CMAKE_MATCH_1}")
      add_test("${prefix}/${case}" "${PP_RESULT_RUNNER}" check "${results}" "${case}")
      set_tests_properties("${prefix}/${case}" PROPERTIES FIXTURES_REQUIRED "${fixture}"
        LABELS "${labels}" SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]" TIMEOUT 60)
    elseif(line MATCHES "^([^ ].*\\.)$")
      set(suite "${CMAKE_MATCH_1}")
    endif()
  endforeach()
endfunction()
