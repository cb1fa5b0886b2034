# The install rules, the `uninstall` target, the Debian package of vesk3
# (the `deb` package preset, or the `package` target of a build) and the
# source archive (the `package_source` target). Both packages are written
# into the build tree, wherever cpack is run from.
#
# Installed in two components: `program` (the binary and its manual page),
# which `cmake --install` puts in any prefix, and `debian` (the Debian
# changelog, copyright file and lintian override), which only the package
# carries.

include(GNUInstallDirs)

# `cmake --install` lists the files it wrote in install_manifest.txt; the
# folders it had to make for them are listed beside it, before the first
# file goes in, so that the uninstall target leaves the prefix as it was.
# Only a whole install (no component given, as cpack's are) keeps the record.
set(record_folders [[
  if(NOT CMAKE_INSTALL_COMPONENT)
    set(record "@CMAKE_BINARY_DIR@/install_folders.txt")
    set(made)
    if(EXISTS "${record}")
      file(STRINGS "${record}" made)
    endif()
    foreach(folder "@CMAKE_INSTALL_BINDIR@" "@CMAKE_INSTALL_MANDIR@/man1")
      cmake_path(SET path NORMALIZE "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${folder}")
      while(NOT IS_DIRECTORY "${path}")
        list(FIND made "${path}" known)  # the install script runs under old policies: no IN_LIST
        if(known GREATER -1)
          break()
        endif()
        list(APPEND made "${path}")
        cmake_path(GET path PARENT_PATH path)
      endwhile()
    endforeach()
    list(JOIN made "\n" made)
    if(made)
      string(APPEND made "\n")
    endif()
    file(WRITE "${record}" "${made}")
  endif()
]])
string(CONFIGURE "${record_folders}" record_folders @ONLY)
install(CODE "${record_folders}" COMPONENT program)
install(TARGETS vesk3 RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -DMANIFEST=${CMAKE_BINARY_DIR}/install_manifest.txt
          -DFOLDERS=${CMAKE_BINARY_DIR}/install_folders.txt -P ${PROJECT_SOURCE_DIR}/cmake/uninstall.cmake
  COMMENT "Removing what cmake --install put in, and the folders it made"
  VERBATIM)

set(VESK3_CONTACT "vesk3 developers <vesk3@example.org>")

set(CPACK_GENERATOR DEB)
# Quotes and semicolons in the values below reach the package as written.
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_PACKAGE_NAME vesk3)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "vesk3 developers")
set(CPACK_PACKAGE_CONTACT "${VESK3_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "animated text-mode title screen for the terminal")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
# A package carries the program, not its debugging symbols.
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
# One package of both components.
set(CPACK_COMPONENTS_ALL program debian)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VESK3_CONTACT}")
# Packaged apart from the sources' own version, as Debian numbers its revisions;
# cmake/debian/changelog names the same revision at its top.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# CPack puts the summary on the first line and indents the rest as dpkg wants.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "vesk3 draws an 80x25 colour title in code page 437 art on a UTF-8 terminal:
a shade bar, the block-letter banner MELANIUM over MENU and the box-drawn
credit line \"By: ANGIE BONE\". It sweeps the credit line into colour and
animates it once a second until a key is pressed or 25 ticks have passed,
leaving the title on the screen and the terminal as it was found.")

# Depends is what dpkg-shlibdeps says, versions and all, or there is no
# package: cmake/cpack_project.cmake stops cpack where its tools are missing,
# and a build that is for releasing (the release preset) stops already here.
include(${CMAKE_CURRENT_LIST_DIR}/deb_tools.cmake)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
option(VESK3_REQUIRE_DEB_TOOLS "Fail unless the tools that make the Debian package right are found" OFF)
if(VESK3_REQUIRE_DEB_TOOLS)
  vesk3_deb_tools_lacking(deb_lack)
  if(deb_lack)
    message(FATAL_ERROR "${deb_lack}")
  endif()
endif()

# The manual page and the changelog go out compressed as Debian wants them
# (gzip -9n: no name or time inside, so the same page gives the same bytes).
# They are made when the build is configured, so that an install after
# building only the program finds them; an edit configures again.
find_program(VESK3_GZIP gzip)
mark_as_advanced(VESK3_GZIP)
set(vesk3_documents doc/vesk3.1 cmake/debian/changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${vesk3_documents})
function(vesk3_compressed source result)
  get_filename_component(name ${source} NAME)
  set(compressed ${CMAKE_BINARY_DIR}/compressed/${name}.gz)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/compressed)
  execute_process(COMMAND ${VESK3_GZIP} -9nc ${PROJECT_SOURCE_DIR}/${source}
                  OUTPUT_FILE ${compressed} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip could not compress ${source}")
  endif()
  set(${result} ${compressed} PARENT_SCOPE)
endfunction()

if(VESK3_GZIP)
  vesk3_compressed(doc/vesk3.1 manual_page)
  vesk3_compressed(cmake/debian/changelog changelog)
  install(FILES ${manual_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT program)
  install(FILES ${changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME changelog.Debian.gz
          COMPONENT debian EXCLUDE_FROM_ALL)
else()
  install(FILES doc/vesk3.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT program)
  install(FILES cmake/debian/changelog DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME changelog.Debian
          COMPONENT debian EXCLUDE_FROM_ALL)
endif()
install(FILES cmake/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES cmake/debian/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME vesk3 COMPONENT debian EXCLUDE_FROM_ALL)

# The source archive holds exactly the files git tracks, whatever else the
# source folder holds: cmake/cpack_project.cmake copies them into the build
# tree when cpack runs, and that copy is archived.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME vesk3-${PROJECT_VERSION})
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/cpack_project.cmake)
set(CPACK_VESK3_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_VESK3_SOURCE_COPY ${CMAKE_BINARY_DIR}/source_files)

include(CPack)
