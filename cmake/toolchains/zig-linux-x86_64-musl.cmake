# A fully static x86_64 Linux program on the musl C library, built with Zig
# (cmake/zig/toolchain.cmake): it runs on any x86_64 Linux, whatever its C library.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VESK3_ZIG_TARGET x86_64-linux-musl)
include(${CMAKE_CURRENT_LIST_DIR}/../zig/toolchain.cmake)
