# Run by CTest before the tests (from the include file vorlane_suite_tests writes): lists the
# cases of a GoogleTest program and writes `ctest_file`, which registers one CTest test per test
# suite, named "<prefix><Suite>.*" and running `--gtest_filter=<Suite>.*`, so that a suite's
# cases share one process start. Cases named in `alone` keep a test of their own, named like
# the case (their suite's test leaves them out), for properties such as RUN_SERIAL; "<Suite>.*"
# in `alone` does so for each of that suite's cases (cases that need a process of their own).
# Suites named in `busy` ("<Suite>.*") keep as many of CTest's slots as the speech model has
# threads, so that they do not crowd the tests that run beside them.
#
# With `whole` on, the program instead has one test, named "<prefix><program>", that runs all its
# other cases in one process in a shuffled order (GoogleTest draws and prints a new seed each
# run); the cases in `alone` run only in their own tests. It takes the slots of a suite in `busy`
# when it has one, and starts before the other tests when it has cases in `alone`.
#
# Set before including: exe, ctest_file, prefix, label, workdir, env, alone, busy, whole, program,
# timeout.

execute_process(COMMAND "${exe}" --gtest_list_tests
  WORKING_DIRECTORY "${workdir}"
  TIMEOUT ${timeout}
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE listing_err
  RESULT_VARIABLE listing_rc)
if(NOT listing_rc EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${exe} failed (${listing_rc}):\n${listing}${listing_err}")
endif()

# A suite whose every case that ran was skipped, with none failed: GoogleTest's summary ends with
# the list of skipped cases (a failure list, a crash or a missing summary does not match).
set(skip_regex "\\[  SKIPPED \\] [0-9]+ tests?, listed below:\n(\\[  SKIPPED \\] [^\n]+\n)+$")

set(script "")
macro(register name filter)
  string(APPEND script "add_test([==[${prefix}${name}]==] [==[${exe}]==] [==[--gtest_filter=${filter}]==])\n"
    "set_tests_properties([==[${prefix}${name}]==] PROPERTIES WORKING_DIRECTORY [==[${workdir}]==]"
    " ENVIRONMENT [==[${env}]==] LABELS [==[${label}]==] SKIP_REGULAR_EXPRESSION [==[${skip_regex}]==])\n")
  list(FIND busy "${name}" busy_at)
  if(busy_at GREATER -1)
    string(APPEND script "set_tests_properties([==[${prefix}${name}]==] PROPERTIES PROCESSORS 4)\n")
  endif()
endmacro()

set(suite "")
set(count 0)
set(left_out "")
set(all_left_out "")
set(has_busy FALSE)
macro(close_suite)
  list(FIND busy "${suite}*" suite_busy_at)
  if(suite_busy_at GREATER -1)
    set(has_busy TRUE)
  endif()
  if(NOT whole AND NOT suite STREQUAL "" AND count GREATER 0)
    if(left_out STREQUAL "")
      register("${suite}*" "${suite}*")
    else()
      register("${suite}*" "${suite}*-${left_out}")
    endif()
  endif()
  set(count 0)
  set(left_out "")
endmacro()

string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  # Parameterised and typed cases carry a comment with the parameter or type.
  string(REGEX REPLACE " *#.*$" "" line "${line}")
  if(line MATCHES "^([^ ]+\\.)$")
    close_suite()
    set(suite "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^  +([^ ]+)$" AND NOT suite STREQUAL "")
    set(case "${suite}${CMAKE_MATCH_1}")
    list(FIND alone "${case}" alone_at)
    list(FIND alone "${suite}*" suite_alone_at)
    if(alone_at GREATER -1 OR suite_alone_at GREATER -1)
      register("${case}" "${case}")
      list(APPEND all_left_out "${case}")
      if(left_out STREQUAL "")
        set(left_out "${case}")
      else()
        string(APPEND left_out ":${case}")
      endif()
    else()
      math(EXPR count "${count} + 1")
    endif()
  endif()
endforeach()
close_suite()

if(whole)
  set(filter "")
  if(all_left_out)
    list(JOIN all_left_out ":" joined)
    set(filter " [==[--gtest_filter=-${joined}]==]")
  endif()
  # No skip expression: a whole run passes by its exit status, however many cases it skipped.
  string(APPEND script "add_test([==[${prefix}${program}]==] [==[${exe}]==] [==[--gtest_shuffle]==]${filter})\n"
    "set_tests_properties([==[${prefix}${program}]==] PROPERTIES WORKING_DIRECTORY [==[${workdir}]==]"
    " ENVIRONMENT [==[${env}]==] LABELS [==[${label}]==])\n")
  if(has_busy)
    string(APPEND script "set_tests_properties([==[${prefix}${program}]==] PROPERTIES PROCESSORS 4)\n")
  endif()
  # The cases that run alone play in real time (desktop scripts, real devices), and so do others
  # of their program, which wait more than they compute: such a program starts first (COST orders
  # a run that has no times measured before it, as CI's), so that its waits overlap the others'
  # work instead of ending the run with a core idle.
  if(all_left_out)
    string(APPEND script "set_tests_properties([==[${prefix}${program}]==] PROPERTIES COST 1000)\n")
  endif()
endif()

file(WRITE "${ctest_file}" "${script}")
