# Helpers shared by every library folder.
#
# vorlane_library(NAME [DEPS targets...] [PRIVATE_DEPS targets...] [PCH headers...])
#   Builds every .cpp below the calling folder, except those in tests/ and bench/
#   folders and in subfolders with a CMakeLists.txt of their own (nested libraries), into a
#   static library named NAME. The include root is the repository root. PCH names headers
#   (as `<dir/file.h>`) that most of its files include: they are precompiled once for the
#   library and its benchmarks and once for its tests, which also get GoogleTest's header. The
#   test programs of the other libraries share one precompiled header of GoogleTest, GoogleMock
#   and common standard headers (vorlane_test_pch).
# vorlane_tests(NAME [DEPS targets...] [THREADS files...] [PARSERS files...])
#   Builds every .cpp in the tests/ folders below the calling folder (nested libraries
#   excepted) into NAME_tests,
#   registered with CTest one test case at a time, labelled NAME (`ctest -L '^NAME$'`).
#   THREADS and PARSERS name the few test files (with their helpers) that the sanitizer scripts
#   run: a ThreadSanitizer build also makes them the program NAME_threads_tests, an
#   AddressSanitizer build NAME_parsers_tests, whose cases carry the prefix "threads/" or
#   "parsers/", so that those scripts compile these files instead of the whole test program.
#   THREADS_PART names the library's sources (or another library's, by path from the root) that
#   the THREADS files need, THREADS_PART_DEPS their libraries: the threads program then links
#   these alone (the static library NAME_threads_part) instead of NAME, so that the
#   ThreadSanitizer build compiles no more of the framework than those tests run.
#   Test files compile in batches (CMake's unity build, VORLANE_UNITY_BATCH files each): most of
#   a test file's compile time is the headers it shares with the others. A file's own helpers
#   therefore live in a namespace named after the file, or the file is left out of the batches in
#   its folder.
# vorlane_benchmarks(NAME [DEPS targets...])
#   Builds every .cpp in the bench/ folders below the calling folder into NAME_bench;
#   CTest runs it once as a smoke check, labelled NAME and "bench". Compiled in batches like the
#   tests.
# vorlane_batch_late(TARGET files...)
#   Files added to TARGET after its batches were drawn: they are batched after all the others,
#   in the order given, so that the earlier batches keep their files (and their cached objects)
#   while these files still share the headers' compile time.
# vorlane_executable(NAME sources...)
#   add_executable, plus the sanitizer suppressions in sanitizer builds. Every program of the
#   project is made with it.
# vorlane_part(NAME [DEPS targets...] SOURCES files...)
#   A static library of a few sources (relative to the calling folder, or to the root), compiled
#   as vorlane_library compiles its own: a part of a library that a sanitizer test program links
#   instead of the whole.

# Files per batch of CMake's unity build, for every library, part, test and benchmark program.
set(VORLANE_UNITY_BATCH 16 CACHE STRING "Source files compiled together in one unity batch")

function(vorlane_executable name)
  add_executable(${name} ${ARGN})
  if(VORLANE_SANITIZE OR VORLANE_TSAN)
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/sanitizer_suppressions.cpp)
  endif()
endfunction()

function(vorlane_part name)
  cmake_parse_arguments(ARG "" "" "DEPS;SOURCES" ${ARGN})
  set(srcs)
  foreach(f IN LISTS ARG_SOURCES)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${f})
      list(APPEND srcs ${CMAKE_CURRENT_SOURCE_DIR}/${f})
    elseif(EXISTS ${PROJECT_SOURCE_DIR}/${f})
      list(APPEND srcs ${PROJECT_SOURCE_DIR}/${f})
    else()
      message(FATAL_ERROR "vorlane_part: no source ${f}")
    endif()
  endforeach()
  add_library(${name} STATIC ${srcs})
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON
                        UNITY_BUILD_BATCH_SIZE ${VORLANE_UNITY_BATCH})
  target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

function(vorlane_batch_late target)
  get_target_property(dir ${target} SOURCE_DIR)
  get_target_property(srcs ${target} SOURCES)
  set(late)
  foreach(f IN LISTS ARGN)
    get_filename_component(f ${f} ABSOLUTE BASE_DIR ${dir})
    if(NOT f IN_LIST srcs)
      message(FATAL_ERROR "vorlane_batch_late: ${f} is not a source of ${target}")
    endif()
    list(APPEND late ${f})
  endforeach()
  list(REMOVE_ITEM srcs ${late})
  set_property(TARGET ${target} PROPERTY SOURCES ${srcs} ${late})
endfunction()

function(vorlane_sources out kind)
  file(GLOB_RECURSE all CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  # Subfolders that are libraries of their own keep their sources.
  file(GLOB_RECURSE nested LIST_DIRECTORIES false CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  set(nested_dirs)
  foreach(n IN LISTS nested)
    get_filename_component(d ${n} DIRECTORY)
    file(RELATIVE_PATH d ${CMAKE_CURRENT_SOURCE_DIR} ${d})
    list(APPEND nested_dirs ${d})
  endforeach()
  set(picked)
  foreach(f IN LISTS all)
    file(RELATIVE_PATH rel ${CMAKE_CURRENT_SOURCE_DIR} ${f})
    set(in_nested FALSE)
    foreach(d IN LISTS nested_dirs)
      string(LENGTH "${d}/" dlen)
      string(SUBSTRING "${rel}" 0 ${dlen} head)
      if(head STREQUAL "${d}/")
        set(in_nested TRUE)
      endif()
    endforeach()
    if(in_nested)
      continue()
    endif()
    set(in_tests FALSE)
    set(in_bench FALSE)
    if(rel MATCHES "(^|/)tests/")
      set(in_tests TRUE)
    endif()
    if(rel MATCHES "(^|/)bench/")
      set(in_bench TRUE)
    endif()
    if(kind STREQUAL "lib" AND NOT in_tests AND NOT in_bench)
      list(APPEND picked ${f})
    elseif(kind STREQUAL "tests" AND in_tests)
      list(APPEND picked ${f})
    elseif(kind STREQUAL "bench" AND in_bench)
      list(APPEND picked ${f})
    endif()
  endforeach()
  set(${out} ${picked} PARENT_SCOPE)
endfunction()

# Precompiled headers, on unless VORLANE_PCH is off. ccache reuses a precompiled header's
# compilations only when told that its defines and time macros may be ignored.
option(VORLANE_PCH "Precompile the headers the largest libraries' files share" ON)

function(vorlane_precompile target)
  if(VORLANE_PCH AND ARGN)
    target_precompile_headers(${target} PRIVATE ${ARGN})
  endif()
endfunction()

function(vorlane_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS;PCH" ${ARGN})
  vorlane_sources(srcs lib)
  add_library(${name} STATIC ${srcs})
  set_property(TARGET ${name} PROPERTY VORLANE_PCH_HEADERS "${ARG_PCH}")
  vorlane_precompile(${name} ${ARG_PCH})
  # Compiled in batches (VORLANE_UNITY_BATCH files). In a batch a source file is an included file,
  # for which GCC warns of a class that uses a type of the anonymous namespace: true of headers,
  # not of sources.
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON
                        UNITY_BUILD_BATCH_SIZE ${VORLANE_UNITY_BATCH})
  target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# Tests and benchmarks keep line tables only: a build with debug information compiles them
# faster and smaller, and a failure still names its file and line.
function(vorlane_light_debug_info target)
  if(CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo" AND CMAKE_CXX_FLAGS_RELWITHDEBINFO MATCHES "(^| )-g( |$)")
    target_compile_options(${target} PRIVATE -g1)
  endif()
endfunction()

# Extra flags of the test programs' own files. CI gives -Og: a third of a test file's compile
# time is the optimiser's, while the code under test keeps the build's flags.
set(VORLANE_TEST_CXX_FLAGS "" CACHE STRING "Extra compile flags of the test programs' own files")
separate_arguments(vorlane_test_flags UNIX_COMMAND "${VORLANE_TEST_CXX_FLAGS}")
# GCC 12 with optimisation reports out-of-bounds copies and overflows inside std::string
# concatenations that cannot happen (its checks after partial inlining); tests build strings
# freely.
list(APPEND vorlane_test_flags -Wno-array-bounds -Wno-stringop-overflow)
# Some test programs' packages compile with -pthread, which defines _REENTRANT: every test file
# does, so that one precompiled header serves them all.
list(APPEND vorlane_test_flags -pthread)

# The headers every test file includes (GoogleTest, GoogleMock and the standard library's
# common ones), precompiled once and shared by the test programs of the libraries without a
# PCH of their own. It holds no project header, so no define of a test program changes it.
if(BUILD_TESTING AND VORLANE_PCH)
  add_library(vorlane_test_pch OBJECT ${CMAKE_CURRENT_LIST_DIR}/test_pch.cpp)
  target_link_libraries(vorlane_test_pch PRIVATE GTest::gmock GTest::gtest)
  target_compile_options(vorlane_test_pch PRIVATE ${vorlane_test_flags})
  target_precompile_headers(vorlane_test_pch PRIVATE <gtest/gtest.h> <gmock/gmock.h>
    <algorithm> <array> <chrono> <cmath> <cstdint> <cstring> <filesystem> <fstream> <functional>
    <map> <memory> <optional> <set> <span> <sstream> <string> <string_view> <thread>
    <unordered_map> <utility> <variant> <vector>)
endif()

# CTest runs each test case in a process of its own, which for the larger programs costs more
# than most cases take (they load over a hundred shared libraries). VORLANE_CTEST_SUITES
# registers one test per test suite instead ("Suite.*", its cases in one process, as when a test
# program is run whole); the cases a test program's VORLANE_TESTS_ALONE property names keep a
# test of their own, and the suites its VORLANE_TESTS_BUSY property names ("Suite.*", those that
# run the real speech model on its four threads) take four of CTest's slots. Like gtest_discover_tests' PRE_TEST mode, the cases are listed when CTest
# starts, once per build of the program (cmake/ctest_suites.cmake).
option(VORLANE_CTEST_SUITES "Register one CTest test per GoogleTest suite instead of per case" OFF)
# VORLANE_CTEST_WHOLE (CI) registers one test per test program instead, named like the program
# and running it whole in a shuffled order (a new seed each run, printed at its start), so that
# one pass runs every case and finds a case that passes only on its own or only after another.
# The cases VORLANE_TESTS_ALONE names run only in their tests of their own (the whole run leaves
# them out), and a program with a suite of VORLANE_TESTS_BUSY takes four slots.
option(VORLANE_CTEST_WHOLE "Register one CTest test per test program, run whole and shuffled" OFF)

function(vorlane_suite_tests target prefix label env)
  set(dir ${CMAKE_CURRENT_BINARY_DIR})
  set(ctest_file "${dir}/${target}_suites.cmake")
  set(include_file "${dir}/${target}_suites_include.cmake")
  set(exe "$<TARGET_FILE:${target}>")
  file(GENERATE OUTPUT ${include_file} CONTENT
"if(EXISTS [==[${exe}]==])
  if(NOT EXISTS [==[${ctest_file}]==] OR
     NOT [==[${ctest_file}]==] IS_NEWER_THAN [==[${exe}]==] OR
     NOT [==[${ctest_file}]==] IS_NEWER_THAN \${CMAKE_CURRENT_LIST_FILE})
    set(exe [==[${exe}]==])
    set(ctest_file [==[${ctest_file}]==])
    set(prefix [==[${prefix}]==])
    set(label [==[${label}]==])
    set(workdir [==[${dir}]==])
    set(env [==[${env}]==])
    set(alone [==[$<TARGET_PROPERTY:${target},VORLANE_TESTS_ALONE>]==])
    set(busy [==[$<TARGET_PROPERTY:${target},VORLANE_TESTS_BUSY>]==])
    set(whole [==[${VORLANE_CTEST_WHOLE}]==])
    set(program [==[${target}]==])
    set(timeout 60)
    include([==[${PROJECT_SOURCE_DIR}/cmake/ctest_suites.cmake]==])
  endif()
  include([==[${ctest_file}]==])
else()
  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# One test program of the library `name` from the sources after `deps`, its cases prefixed with
# `prefix`.
# The compilation of a test program's own files: in batches, line tables only, the test flags,
# and the shared precompiled header unless `pch` names headers of its own.
function(vorlane_test_compile target pch)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON
                        UNITY_BUILD_BATCH_SIZE ${VORLANE_UNITY_BATCH})
  vorlane_light_debug_info(${target})
  if(pch)
    vorlane_precompile(${target} ${pch} <gtest/gtest.h>)
  elseif(TARGET vorlane_test_pch)
    target_precompile_headers(${target} REUSE_FROM vorlane_test_pch)
  endif()
  target_compile_options(${target} PRIVATE ${vorlane_test_flags})
endfunction()

# The program links `lib`: the library `name` or a part of it.
function(vorlane_test_program name lib target prefix deps)
  vorlane_executable(${target} ${ARGN})
  target_link_libraries(${target} PRIVATE ${lib} ${deps} GTest::gmock GTest::gtest_main)
  get_property(pch TARGET ${name} PROPERTY VORLANE_PCH_HEADERS)
  vorlane_test_compile(${target} "${pch}")
  target_compile_definitions(${target} PRIVATE
    VORLANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}" VORLANE_BINARY_DIR="${PROJECT_BINARY_DIR}")
  set(prefix_args)
  if(prefix)
    set(prefix_args TEST_PREFIX ${prefix})
  endif()
  if(VORLANE_CTEST_SUITES OR VORLANE_CTEST_WHOLE)
    vorlane_suite_tests(${target} "${prefix}" ${name} "VORLANE_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  else()
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 ${prefix_args}
      PROPERTIES ENVIRONMENT "VORLANE_SOURCE_DIR=${PROJECT_SOURCE_DIR}" LABELS ${name})
  endif()
endfunction()

function(vorlane_tests name)
  cmake_parse_arguments(ARG "" "" "DEPS;THREADS;PARSERS;THREADS_PART;THREADS_PART_DEPS" ${ARGN})
  if(NOT BUILD_TESTING)
    return()
  endif()
  vorlane_sources(srcs tests)
  if(NOT srcs)
    return()
  endif()
  vorlane_test_program(${name} ${name} ${name}_tests "" "${ARG_DEPS}" ${srcs})
  if(VORLANE_TSAN AND ARG_THREADS)
    set(lib ${name})
    if(ARG_THREADS_PART)
      set(lib ${name}_threads_part)
      vorlane_part(${lib} DEPS ${ARG_THREADS_PART_DEPS} SOURCES ${ARG_THREADS_PART})
    endif()
    vorlane_test_program(${name} ${lib} ${name}_threads_tests "threads/" "${ARG_DEPS}"
      ${ARG_THREADS})
  endif()
  if(VORLANE_SANITIZE AND ARG_PARSERS)
    vorlane_test_program(${name} ${name} ${name}_parsers_tests "parsers/" "${ARG_DEPS}"
      ${ARG_PARSERS})
  endif()
endfunction()

function(vorlane_benchmarks name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  vorlane_sources(srcs bench)
  if(NOT srcs)
    return()
  endif()
  vorlane_executable(${name}_bench ${srcs})
  target_link_libraries(${name}_bench PRIVATE ${name} ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
  set_target_properties(${name}_bench PROPERTIES UNITY_BUILD ON
                        UNITY_BUILD_BATCH_SIZE ${VORLANE_UNITY_BATCH})
  vorlane_light_debug_info(${name}_bench)
  get_property(pch TARGET ${name} PROPERTY VORLANE_PCH_HEADERS)
  if(pch)
    # The benchmarks compile with the library's flags, so they use its precompiled header.
    if(VORLANE_PCH)
      target_precompile_headers(${name}_bench REUSE_FROM ${name})
    endif()
  endif()
  target_compile_definitions(${name}_bench PRIVATE
    VORLANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}" VORLANE_BINARY_DIR="${PROJECT_BINARY_DIR}")
  if(BUILD_TESTING)
    # A smoke run: one short repetition of every benchmark, never a timing gate.
    add_test(NAME ${name}_bench_smoke
             COMMAND ${name}_bench --benchmark_min_time=0.001 --benchmark_repetitions=1)
    set_tests_properties(${name}_bench_smoke PROPERTIES LABELS "${name};bench"
                         ENVIRONMENT VORLANE_BENCH_SMOKE=1)
  endif()
endfunction()
