# Finds what the tests and the benchmarks need. The program itself needs
# none of it. A build without the tools every test shares (GoogleTest,
# Python, tmux) leaves the tests out, one without Google Benchmark the
# benchmarks, and one without a tool that some tests need says which tests
# will skip themselves; VESK3_REQUIRE_TESTS (the test preset) asks for all
# of it and stops at once, naming everything that is missing, and
# VESK3_REQUIRE_SHARED_TEST_TOOLS (the quick preset) for the shared tools
# alone, which the unit, end-to-end and documents tests need.
#
# Sets VESK3_BUILD_TESTS and VESK3_BUILD_BENCH.

option(VESK3_REQUIRE_TESTS "Fail unless everything the tests and benchmarks need is found" OFF)
option(VESK3_REQUIRE_SHARED_TEST_TOOLS "Fail unless the tools every test needs are found" OFF)

# What a part needs: part, kind of look-up, what to look up, its name in a
# message, and the Debian packages that bring it (comma-separated). The part
# is "tests" (every test needs it), "bench", or the tests that need it.
set(vesk3_tools
  tests             package  GTest                 GoogleTest              libgtest-dev,libgmock-dev
  tests             package  Python3               "Python 3"              python3
  tests             program  tmux                  tmux                    tmux
  bench             package  benchmark             "Google Benchmark"      libbenchmark-dev
  "the fuzz run"    fuzzer   clang++               "clang's fuzzer"        clang,libclang-rt-14-dev
  compat_screen     program  screen                "GNU screen"            screen
  compat_emulators  program  Xvfb                  Xvfb                    xvfb
  compat_emulators  program  xdotool               xdotool                 xdotool
  compat_emulators  program  xwd                   xwd                     x11-apps
  compat_emulators  program  xterm                 xterm                   xterm
  compat_emulators  program  st                    st                      stterm
  compat_emulators  program  urxvt                 rxvt-unicode            rxvt-unicode
  compat_emulators  program  kitty                 kitty                   kitty,libgl1-mesa-dri
  compat_emulators  file     /usr/share/fonts/X11/misc/6x13.pcf.gz "the fixed font" xfonts-base
  compat_emulators  file     /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf "DejaVu Sans Mono" fonts-dejavu-core
  tools_render      file     /usr/share/consolefonts/default8x16.psf.gz "the PC console font" console-data
  linux_console     program  qemu-system-x86_64    QEMU                    qemu-system-x86
  format            program  clang-format          clang-format            clang-format
  linux_console     file     /bin/busybox          "the static busybox"    busybox-static
  linux_console     file     /usr/share/consolefonts/default8x16.psf.gz "the PC console font" console-data
  package           program  lintian               lintian                 lintian
  package           program  dpkg-shlibdeps        dpkg-dev                dpkg-dev
  package           program  file                  file                    file
  package           program  git                   git                     git
  windows           program  x86_64-w64-mingw32-g++-posix "MinGW-w64's C++ compiler" g++-mingw-w64-x86-64-posix
  windows           program  wine                  wine                    wine
  windows           file     /usr/lib/wine/wine64  "wine's 64-bit loader"  wine64
  windows           program  wineserver            "wine's server"         wine
)

# clang, and a program it links with its fuzzer and sanitizer runtimes,
# which come apart from the compiler.
function(vesk3_find_fuzzer result)
  find_program(VESK3_CLANGXX NAMES clang++ clang++-14)
  mark_as_advanced(VESK3_CLANGXX)
  if(NOT VESK3_CLANGXX)
    set(${result} OFF PARENT_SCOPE)
    return()
  endif()
  if(VESK3_FUZZER_LINKS STREQUAL VESK3_CLANGXX)
    set(${result} ON PARENT_SCOPE)
    return()
  endif()
  set(probe ${CMAKE_BINARY_DIR}/CMakeFiles/fuzzer_probe)
  file(MAKE_DIRECTORY ${probe})
  file(WRITE ${probe}/probe.cpp
       "#include <cstddef>\n#include <cstdint>\n"
       "extern \"C\" int LLVMFuzzerTestOneInput(const std::uint8_t *, std::size_t) { return 0; }\n")
  execute_process(COMMAND ${VESK3_CLANGXX} -fsanitize=fuzzer,address,undefined ${probe}/probe.cpp -o ${probe}/probe
                  RESULT_VARIABLE failed OUTPUT_QUIET ERROR_QUIET)
  if(failed)
    set(${result} OFF PARENT_SCOPE)
  else()
    set(VESK3_FUZZER_LINKS ${VESK3_CLANGXX} CACHE INTERNAL "The clang++ that links a fuzz target")
    set(${result} ON PARENT_SCOPE)
  endif()
endfunction()

function(vesk3_tool_found kind probe result)
  if(kind STREQUAL "package")
    if(probe STREQUAL "Python3")
      find_package(Python3 QUIET COMPONENTS Interpreter)
      set(found ${Python3_Interpreter_FOUND})
    else()
      find_package(${probe} QUIET)
      set(found ${${probe}_FOUND})
    endif()
  elseif(kind STREQUAL "program")
    string(MAKE_C_IDENTIFIER "VESK3_TOOL_${probe}" variable)
    find_program(${variable} ${probe})
    mark_as_advanced(${variable})
    set(found ${${variable}})
  elseif(kind STREQUAL "file")
    if(EXISTS ${probe})
      set(found ON)
    endif()
  elseif(kind STREQUAL "fuzzer")
    vesk3_find_fuzzer(found)
  else()
    message(FATAL_ERROR "unknown kind of tool '${kind}'")
  endif()
  if(found)
    set(${result} ON PARENT_SCOPE)
  else()
    set(${result} OFF PARENT_SCOPE)
  endif()
endfunction()

# The test preset also builds for other systems with Node.js's npm
# (cmake/cross_builds.cmake, which stops on its own later): named here with the rest.
if(VESK3_REQUIRE_TESTS)
  list(APPEND vesk3_tools
    "the cross builds" program node    Node.js                 nodejs
    "the cross builds" program npm     npm                     npm
  )
endif()

set(tests_lack)
set(tests_packages_lacking)
set(bench_lack)
set(some_tests_lack)
set(names_lacking)
set(packages_lacking)
set(rows ${vesk3_tools})
while(rows)
  list(POP_FRONT rows part kind probe name packages)
  vesk3_tool_found(${kind} ${probe} found)
  if(found)
    continue()
  endif()
  string(REPLACE "," ";" packages "${packages}")
  list(APPEND packages_lacking ${packages})
  list(APPEND names_lacking "${name}")
  if(part STREQUAL "tests")
    list(APPEND tests_lack "${name}")
    list(APPEND tests_packages_lacking ${packages})
  elseif(part STREQUAL "bench")
    list(APPEND bench_lack "${name}")
  else()
    list(APPEND some_tests_lack "${part} (no ${name})")
  endif()
endwhile()
# The tools are found once more where a test needs them, and find_package's
# targets must be seen there: found quietly, as above.
find_package(GTest QUIET)
find_package(benchmark QUIET)

set(VESK3_BUILD_TESTS ${VESK3_TESTS})
set(VESK3_BUILD_BENCH ${VESK3_BENCH})
set(left_out)
if(VESK3_TESTS AND tests_lack)
  set(VESK3_BUILD_TESTS OFF)
  list(JOIN tests_lack ", " lack)
  list(APPEND left_out "the tests (no ${lack})")
elseif(VESK3_TESTS AND some_tests_lack)
  list(JOIN some_tests_lack ", " lack)
  list(APPEND left_out "${lack}")
endif()
if(VESK3_BENCH AND bench_lack)
  set(VESK3_BUILD_BENCH OFF)
  list(JOIN bench_lack ", " lack)
  list(APPEND left_out "the benchmarks (no ${lack})")
endif()

if(VESK3_REQUIRE_SHARED_TEST_TOOLS AND tests_lack AND NOT VESK3_REQUIRE_TESTS)
  list(JOIN tests_lack ", " lack)
  list(JOIN tests_packages_lacking " " packages)
  message(FATAL_ERROR "vesk3: the unit, end-to-end and documents tests need what is missing here: ${lack}. "
                      "As root:\n  apt-get install --no-install-recommends ${packages}")
endif()
if(left_out)
  list(JOIN left_out " and " left_out)
  list(REMOVE_DUPLICATES packages_lacking)
  list(JOIN packages_lacking " " packages_lacking)
  if(VESK3_REQUIRE_TESTS)
    list(JOIN names_lacking ", " names_lacking)
    message(FATAL_ERROR "vesk3: the tests need what is missing here: ${names_lacking}. As root:\n"
                        "  apt-get install --no-install-recommends ${packages_lacking}")
  endif()
  message(STATUS "vesk3: left out ${left_out}; the program builds without them "
                 "(apt-get install ${packages_lacking} to add them)")
endif()

# Installing the package system-wide is the one part that needs root; the
# package test says so in its output too, and ctest lists it as skipped.
if(VESK3_BUILD_TESTS)
  execute_process(COMMAND id -u OUTPUT_VARIABLE vesk3_user_id OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT vesk3_user_id STREQUAL "0")
    message(WARNING "vesk3: not root, so the package test skips installing the .deb system-wide: "
                    "run the tests as root to pass every test")
  endif()
endif()
