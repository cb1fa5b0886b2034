# macOS on Intel processors, built with Zig (cmake/zig/toolchain.cmake).
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VESK3_ZIG_TARGET x86_64-macos)
include(${CMAKE_CURRENT_LIST_DIR}/../zig/toolchain.cmake)
