# Archives the static program for release: vesk3-<version>-linux-x86_64-static/
# holding the program, the README, the licence where the sources have one,
# and the manual page.
#
# cmake -DARCHIVE=.../name.tar.gz -DPROGRAM=... -DSOURCE_DIR=... -DWORK_DIR=... -P static_release.cmake

get_filename_component(archive_name ${ARCHIVE} NAME)
string(REGEX REPLACE "\\.tar\\.gz$" "" top ${archive_name})
set(stage ${WORK_DIR}/${top})
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${stage})

file(COPY ${PROGRAM} DESTINATION ${stage}
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(documents ${SOURCE_DIR}/README.md ${SOURCE_DIR}/doc/vesk3.1)
if(EXISTS ${SOURCE_DIR}/LICENSE)
  list(APPEND documents ${SOURCE_DIR}/LICENSE)
endif()
file(COPY ${documents} DESTINATION ${stage}
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# The same inputs give the same archive: one time on every entry, in name order.
file(GLOB entries RELATIVE ${WORK_DIR} ${stage}/*)
list(SORT entries)
# Written beside the archive and renamed, so that a failure leaves no half archive.
execute_process(COMMAND ${CMAKE_COMMAND} -E tar czf ${ARCHIVE}.part --format=gnutar "--mtime=2000-01-01 00:00:00 UTC"
                        ${entries}
                WORKING_DIRECTORY ${WORK_DIR} COMMAND_ERROR_IS_FATAL ANY)
file(RENAME ${ARCHIVE}.part ${ARCHIVE})
