# 64-bit Windows with Debian's MinGW-w64 compilers, the -posix flavour: the
# one whose C++ library has std::thread, std::mutex and the rest of <thread>.
# The program is linked fully static, so that vesk3.exe needs no DLL beside
# it, only the system's own (KERNEL32.dll, msvcrt.dll).
#
# By hand (the `windows` preset does this):
#   cmake -B build-windows -G Ninja --toolchain cmake/toolchains/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VESK3_MINGW_PREFIX x86_64-w64-mingw32)
# Said here, with the package to install, rather than as CMake's failure to
# find a compiler.
find_program(VESK3_MINGW_CXX ${VESK3_MINGW_PREFIX}-g++-posix)
mark_as_advanced(VESK3_MINGW_CXX)
if(NOT VESK3_MINGW_CXX)
  message(FATAL_ERROR "vesk3: the Windows build needs MinGW-w64's C++ compiler, ${VESK3_MINGW_PREFIX}-g++-posix. "
                      "As root:\n  apt-get install --no-install-recommends g++-mingw-w64-x86-64-posix")
endif()
set(CMAKE_C_COMPILER ${VESK3_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VESK3_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${VESK3_MINGW_PREFIX}-windres)

# libstdc++, libgcc and winpthread linked in, not as DLLs beside the program.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Programs run on the build machine; libraries and headers come from the
# target's own, never from the build machine's.
set(CMAKE_FIND_ROOT_PATH /usr/${VESK3_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
