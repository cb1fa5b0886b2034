# Builds the program alone for another system, warnings as errors, in
# CROSS_DIR/TARGET with the toolchain cmake/toolchains/zig-TARGET.cmake.
#
# cmake -DSOURCE_DIR=... -DCROSS_DIR=... -DZIG=... -DZIG_CACHE=... -DGENERATOR=... -DTARGET=...
#       [-DSTRIP=ON] [-DKIND=regex] -P build_for.cmake
# STRIP: the program without its symbol table, as a release carries it.
# KIND: what `file` must say of the program, to know it is built for TARGET.

foreach(required SOURCE_DIR CROSS_DIR ZIG ZIG_CACHE GENERATOR TARGET)
  if(NOT ${required})
    message(FATAL_ERROR "build_for.cmake: ${required} not given")
  endif()
endforeach()

set(toolchain ${SOURCE_DIR}/cmake/toolchains/zig-${TARGET}.cmake)
set(build ${CROSS_DIR}/${TARGET})
set(linker_flags)
if(STRIP)
  set(linker_flags -s)
endif()

# Configured at every run, which is quick once done, so that a new zig reaches the build.
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${build} -G ${GENERATOR}
          -DCMAKE_TOOLCHAIN_FILE=${toolchain} -DVESK3_ZIG=${ZIG} -DVESK3_ZIG_CACHE=${ZIG_CACHE}
          -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS=-Wall -Wextra -Werror"
          "-DCMAKE_EXE_LINKER_FLAGS=${linker_flags}"
          -DVESK3_TESTS=OFF -DVESK3_BENCH=OFF -DVESK3_REQUIRE_TESTS=OFF -DVESK3_CROSS_BUILDS=OFF
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "vesk3: configuring the ${TARGET} build failed")
endif()

# Four jobs at most: the other builds and tests run beside this one. Ninja
# goes on past a failure, so that one run names every file that does not build.
set(keep_going)
if(GENERATOR MATCHES "Ninja")
  set(keep_going -- -k 0)
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${build} --target vesk3 --parallel 4 ${keep_going}
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "vesk3: the ${TARGET} build failed")
endif()

if(KIND)
  find_program(file_program file REQUIRED)
  execute_process(COMMAND ${file_program} -b ${build}/vesk3 OUTPUT_VARIABLE kind OUTPUT_STRIP_TRAILING_WHITESPACE
                  COMMAND_ERROR_IS_FATAL ANY)
  if(NOT kind MATCHES "${KIND}")
    message(FATAL_ERROR "vesk3: the ${TARGET} program is \"${kind}\", not \"${KIND}\"")
  endif()
  message(STATUS "vesk3: the ${TARGET} program: ${kind}")
endif()
