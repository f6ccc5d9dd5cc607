# Read by ctest (never by the project's configure): turns a GoogleTest
# executable's list of tests into ctest entries.
#
# A test process pays a fixed price before its first test: the sanitizers'
# start, the loading of the GL driver, the fonts, and the leak check's scan
# at exit. Most tests run in a small part of that, so a process per test
# spent most of the suite's time on starting and ending. An entry therefore
# runs one suite (a fixture's tests, in their file's order, each with a fresh
# fixture) in a process of its own; an executable whose tests must each have
# the machine and a process to themselves lists them one by one (EACH TEST).
#
# The list is read again only when the executable is newer than it, as
# GoogleTest's own discovery does, so a plain `ctest` stays quick.
#
# qv_add_test_groups(PREFIX <name> EXECUTABLE <file> WORKING_DIRECTORY <dir>
#                    EACH SUITE|TEST LIST_FILE <file> [PROPERTIES <p v ...>])
#   Entries are named "<PREFIX>/<Suite>" or "<PREFIX>/<Suite>.<Test>", so two
#   executables may hold suites of one name.

set(QV_TEST_GROUPS_SCRIPT "${CMAKE_CURRENT_LIST_FILE}")

# ctest reads this with no project around it: the functions below keep the
# policies they are defined under.
cmake_policy(PUSH)
cmake_policy(VERSION 3.20)

function(qv_add_test_groups)
  cmake_parse_arguments(ARG "" "PREFIX;EXECUTABLE;WORKING_DIRECTORY;EACH;LIST_FILE" "PROPERTIES" ${ARGN})
  # scripts/test -R names the programs it built for the pattern (their
  # prefixes, QV_TEST_PROGRAMS): the others are neither listed nor run.
  if(DEFINED ENV{QV_TEST_PROGRAMS})
    string(REPLACE " " ";" only "$ENV{QV_TEST_PROGRAMS}")
    if(NOT ARG_PREFIX IN_LIST only)
      return()
    endif()
  endif()
  if(NOT EXISTS "${ARG_EXECUTABLE}")
    add_test("${ARG_PREFIX}_NOT_BUILT" "${ARG_PREFIX}_NOT_BUILT")
    return()
  endif()
  if(NOT EXISTS "${ARG_LIST_FILE}"
     OR "${ARG_EXECUTABLE}" IS_NEWER_THAN "${ARG_LIST_FILE}"
     OR "${CMAKE_CURRENT_LIST_FILE}" IS_NEWER_THAN "${ARG_LIST_FILE}"
     OR "${QV_TEST_GROUPS_SCRIPT}" IS_NEWER_THAN "${ARG_LIST_FILE}")
    qv_test_groups_write()
  endif()
  include("${ARG_LIST_FILE}")
endfunction()

# Runs the executable's listing and writes the entries to LIST_FILE (in the
# caller's scope: the arguments of qv_add_test_groups).
macro(qv_test_groups_write)
  execute_process(
    COMMAND "${ARG_EXECUTABLE}" --gtest_list_tests
    WORKING_DIRECTORY "${ARG_WORKING_DIRECTORY}"
    TIMEOUT 60
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE listing_errors
    RESULT_VARIABLE listing_result)
  if(NOT listing_result EQUAL 0)
    message(FATAL_ERROR "${ARG_EXECUTABLE} --gtest_list_tests failed (${listing_result}):\n${listing}${listing_errors}")
  endif()
  # One line per element; brackets and semicolons would split or nest the
  # list, and no suite or test name holds them.
  string(REPLACE ";" "," listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(content "# Made by qv_add_test_groups from ${ARG_EXECUTABLE} --gtest_list_tests\n")
  set(suite "")
  foreach(line IN LISTS lines)
    # A value-parameterised test's line carries "  # GetParam() = ..." and a
    # typed suite's "  # TypeParam = ...": only the name counts.
    string(REGEX REPLACE "[ ]+#.*$" "" line "${line}")
    if(line MATCHES "^([^ ]+)\\.$")
      set(suite "${CMAKE_MATCH_1}")
      if(ARG_EACH STREQUAL "SUITE")
        qv_test_groups_entry("${suite}" "${suite}.*")
      endif()
    elseif(line MATCHES "^  ([^ ]+)$" AND ARG_EACH STREQUAL "TEST" AND NOT suite STREQUAL "")
      qv_test_groups_entry("${suite}.${CMAKE_MATCH_1}" "${suite}.${CMAKE_MATCH_1}")
    endif()
  endforeach()
  file(WRITE "${ARG_LIST_FILE}" "${content}")
endmacro()

# Appends to `content` the entry `name` that runs the tests `filter` matches.
macro(qv_test_groups_entry name filter)
  string(APPEND content
    "add_test([==[${ARG_PREFIX}/${name}]==] [==[${ARG_EXECUTABLE}]==] [==[--gtest_filter=${filter}]==])\n"
    "set_tests_properties([==[${ARG_PREFIX}/${name}]==] PROPERTIES WORKING_DIRECTORY [==[${ARG_WORKING_DIRECTORY}]==]")
  foreach(property IN LISTS ARG_PROPERTIES)
    string(APPEND content " [==[${property}]==]")
  endforeach()
  string(APPEND content ")\n")
endmacro()

cmake_policy(POP)
