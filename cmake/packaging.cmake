# The Debian package of vesk3: `cpack` in the build directory writes it.

set(CPACK_GENERATOR DEB)
# Quotes and semicolons in the values below reach the package as written.
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_PACKAGE_NAME vesk3)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "vesk3 developers")
set(CPACK_PACKAGE_CONTACT "vesk3 developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "animated text-mode title screen for the terminal")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# A package carries the program, not its debugging symbols.
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "vesk3 developers")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# CPack puts the summary on the first line and indents the rest as dpkg wants.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "vesk3 draws an 80x25 colour title in code page 437 art on a UTF-8 terminal:
a shade bar, the block-letter banner MELANIUM over MENU and the box-drawn
credit line \"By: ANGIE BONE\". It sweeps the credit line into colour and
animates it once a second until a key is pressed or 25 ticks have passed,
leaving the title on the screen and the terminal as it was found.")

# The libraries the binary really links are named only by dpkg-shlibdeps; without
# it the package names the C and C++ runtimes every build of vesk3 needs.
find_program(VESK3_DPKG_SHLIBDEPS dpkg-shlibdeps)
mark_as_advanced(VESK3_DPKG_SHLIBDEPS)
if(VESK3_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
endif()

include(CPack)
