# The Windows release of vesk3 (the `windows` package preset, or the
# `package` target of a Windows build): a ZIP archive holding one folder,
# vesk3-<version>-windows-x86_64, with vesk3.exe, the README and the licence,
# written into the build tree's packages/ folder. The program is static, so
# the folder runs wherever it is unpacked.

install(TARGETS vesk3 RUNTIME DESTINATION . COMPONENT program)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . COMPONENT program)

set(CPACK_GENERATOR ZIP)
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_PACKAGE_NAME vesk3)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "vesk3 developers")
set(CPACK_PACKAGE_FILE_NAME vesk3-${PROJECT_VERSION}-windows-${CMAKE_SYSTEM_PROCESSOR})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
# A release carries the program, not its debugging symbols.
set(CPACK_STRIP_FILES ON)

include(CPack)
