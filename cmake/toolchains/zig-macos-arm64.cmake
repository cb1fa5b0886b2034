# macOS on Apple silicon, built with Zig (cmake/zig/toolchain.cmake).
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_PROCESSOR arm64)
set(VESK3_ZIG_TARGET aarch64-macos)
include(${CMAKE_CURRENT_LIST_DIR}/../zig/toolchain.cmake)
