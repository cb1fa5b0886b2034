# Read by cpack before it makes each package. The Debian package is made
# only where its dependencies can be named with their versions. For the
# source archive, the files git tracks are copied into a folder of the build
# tree and that folder is archived, so that nothing untracked (a build, a
# cache, a note) gets in and nothing tracked is left out.
if(CPACK_GENERATOR STREQUAL "DEB")
  include(${CPACK_VESK3_SOURCE_DIR}/cmake/deb_tools.cmake)
  vesk3_deb_tools_lacking(deb_lack)
  if(deb_lack)
    message(FATAL_ERROR "${deb_lack}")
  endif()
endif()
if(NOT CPACK_INSTALLED_DIRECTORIES)
  return()  # a binary package, made from the install rules
endif()

find_program(VESK3_GIT git)
if(NOT VESK3_GIT)
  message(FATAL_ERROR "vesk3: the source archive is made from git's list of files: apt-get install git")
endif()
execute_process(COMMAND ${VESK3_GIT} -c core.quotePath=false ls-files
                WORKING_DIRECTORY ${CPACK_VESK3_SOURCE_DIR}
                OUTPUT_VARIABLE tracked RESULT_VARIABLE failed)
if(failed OR tracked STREQUAL "")
  message(FATAL_ERROR "vesk3: ${CPACK_VESK3_SOURCE_DIR} is not a git checkout with files to archive")
endif()
string(REGEX REPLACE "\n$" "" tracked "${tracked}")
string(REPLACE "\n" ";" tracked "${tracked}")

file(REMOVE_RECURSE ${CPACK_VESK3_SOURCE_COPY})
foreach(path ${tracked})
  set(source ${CPACK_VESK3_SOURCE_DIR}/${path})
  if(NOT EXISTS ${source} AND NOT IS_SYMLINK ${source})
    message(FATAL_ERROR "vesk3: ${path} is tracked but missing from the source folder")
  endif()
  get_filename_component(folder ${CPACK_VESK3_SOURCE_COPY}/${path} DIRECTORY)
  file(COPY ${source} DESTINATION ${folder})
endforeach()
set(CPACK_INSTALLED_DIRECTORIES "${CPACK_VESK3_SOURCE_COPY};/")
set(CPACK_IGNORE_FILES "")
