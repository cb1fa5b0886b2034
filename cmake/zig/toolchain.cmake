# Cross compiling with Zig's C and C++ driver, which carries the C library
# headers and the C++ runtime of every target it knows. A file in
# cmake/toolchains/ names the system and sets VESK3_ZIG_TARGET (the target as
# Zig spells it), then includes this one.
#
# VESK3_ZIG: the zig program (found on the PATH when not given).
# VESK3_ZIG_CACHE: where Zig keeps what it builds for a target, the C++
# runtime above all, so that only the first build pays for it.
#
# By hand, with a zig of the pinned version:
#   cmake -B build-macos -G Ninja --toolchain cmake/toolchains/zig-macos-arm64.cmake \
#         -DVESK3_ZIG=/path/to/zig -DVESK3_TESTS=OFF -DVESK3_BENCH=OFF
#
# CMake runs each tool as one program, so the configure step writes small
# scripts into the build folder that run `zig c++ -target ...`, `zig ar` and
# `zig ranlib`.

set(CMAKE_SYSTEM_VERSION 1)

find_program(VESK3_ZIG zig DOC "The zig compiler the cross builds use")
if(NOT VESK3_ZIG)
  message(FATAL_ERROR "vesk3: no zig program for the ${VESK3_ZIG_TARGET} toolchain: "
                      "pass -DVESK3_ZIG=/path/to/zig")
endif()

if(DEFINED ENV{XDG_CACHE_HOME})
  set(zig_cache_default "$ENV{XDG_CACHE_HOME}/vesk3-zig/cache")
elseif(DEFINED ENV{HOME})
  set(zig_cache_default "$ENV{HOME}/.cache/vesk3-zig/cache")
else()
  set(zig_cache_default "${CMAKE_BINARY_DIR}/zig-cache")
endif()
set(VESK3_ZIG_CACHE "${zig_cache_default}" CACHE PATH "Where Zig keeps the runtimes it builds for each target")

# The checks CMake compiles while configuring use the scripts written below.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VESK3_ZIG VESK3_ZIG_CACHE VESK3_ZIG_WRAPPERS)
get_property(in_try_compile GLOBAL PROPERTY IN_TRY_COMPILE)
if(NOT in_try_compile)
  set(VESK3_ZIG_WRAPPERS "${CMAKE_BINARY_DIR}/zig-${VESK3_ZIG_TARGET}")
  foreach(tool cc c++ ar ranlib)
    if(tool MATCHES "^c")
      set(command "${tool} -target ${VESK3_ZIG_TARGET}")
    else()
      set(command "${tool}")
    endif()
    # CMake asks the linker to be verbose while it learns the compiler's
    # defaults, and Zig's Mach-O linker refuses the flag.
    file(CONFIGURE OUTPUT "${VESK3_ZIG_WRAPPERS}/${tool}" @ONLY CONTENT [[
#!/bin/sh
for argument; do shift; [ "$argument" = -Wl,-v ] || set -- "$@" "$argument"; done
ZIG_GLOBAL_CACHE_DIR='@VESK3_ZIG_CACHE@' ZIG_LOCAL_CACHE_DIR='@VESK3_ZIG_CACHE@' exec '@VESK3_ZIG@' @command@ "$@"
]])
    file(CHMOD "${VESK3_ZIG_WRAPPERS}/${tool}"
         PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endforeach()
endif()

set(CMAKE_C_COMPILER "${VESK3_ZIG_WRAPPERS}/cc")
set(CMAKE_CXX_COMPILER "${VESK3_ZIG_WRAPPERS}/c++")
set(CMAKE_AR "${VESK3_ZIG_WRAPPERS}/ar" CACHE FILEPATH "Archiver" FORCE)
set(CMAKE_RANLIB "${VESK3_ZIG_WRAPPERS}/ranlib" CACHE FILEPATH "Archive indexer" FORCE)

# Programs run on the build machine; libraries and headers come from the
# target's own, never from the build machine's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
