# Finds what the tests and the benchmarks need. The program itself needs
# none of it, so a build without these tools leaves the tests or the
# benchmarks out and says so in one line, unless VESK3_REQUIRE_TESTS asks
# for all of it (the test preset does).
#
# Sets VESK3_BUILD_TESTS and VESK3_BUILD_BENCH.

option(VESK3_REQUIRE_TESTS "Fail unless everything the tests and benchmarks need is found" OFF)

find_package(GTest QUIET)
find_package(Python3 QUIET COMPONENTS Interpreter)
find_program(VESK3_TMUX tmux)
mark_as_advanced(VESK3_TMUX)
find_package(benchmark QUIET)

# Each missing tool with the Debian packages that bring it.
set(tests_lack)
set(bench_lack)
set(packages_lacking)
macro(vesk3_lacks part tool)
  list(APPEND ${part}_lack "${tool}")
  list(APPEND packages_lacking ${ARGN})
endmacro()
if(NOT GTest_FOUND)
  vesk3_lacks(tests GoogleTest libgtest-dev libgmock-dev)
endif()
if(NOT Python3_Interpreter_FOUND)
  vesk3_lacks(tests "Python 3" python3)
endif()
if(NOT VESK3_TMUX)
  vesk3_lacks(tests tmux tmux)
endif()
if(NOT benchmark_FOUND)
  vesk3_lacks(bench "Google Benchmark" libbenchmark-dev)
endif()

set(VESK3_BUILD_TESTS ${VESK3_TESTS})
set(VESK3_BUILD_BENCH ${VESK3_BENCH})
set(left_out)
if(VESK3_TESTS AND tests_lack)
  set(VESK3_BUILD_TESTS OFF)
  list(JOIN tests_lack ", " lack)
  list(APPEND left_out "the tests (no ${lack})")
endif()
if(VESK3_BENCH AND bench_lack)
  set(VESK3_BUILD_BENCH OFF)
  list(JOIN bench_lack ", " lack)
  list(APPEND left_out "the benchmarks (no ${lack})")
endif()

if(left_out)
  list(JOIN left_out " and " left_out)
  list(REMOVE_DUPLICATES packages_lacking)
  list(JOIN packages_lacking " " packages_lacking)
  if(VESK3_REQUIRE_TESTS)
    message(FATAL_ERROR "vesk3: cannot build ${left_out}: apt-get install ${packages_lacking}")
  endif()
  message(STATUS "vesk3: left out ${left_out}; the program builds without them "
                 "(apt-get install ${packages_lacking} to add them)")
endif()
