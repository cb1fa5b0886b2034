# Installs the zig package with `npm ci`, which takes exactly what
# package-lock.json names and checks its hash, into INSTALL_DIR, unless an
# earlier run finished that already. Build folders share the install, so a
# lock keeps two of them from installing at once.
#
# cmake -DPACKAGE_DIR=<cmake/zig> -DINSTALL_DIR=... -DNPM=... -DZIG=<the zig it installs> -P install.cmake

set(done ${INSTALL_DIR}/installed)
file(MAKE_DIRECTORY ${INSTALL_DIR})
file(LOCK ${INSTALL_DIR} DIRECTORY GUARD PROCESS TIMEOUT 900)
if(NOT EXISTS ${done})
  file(COPY ${PACKAGE_DIR}/package.json ${PACKAGE_DIR}/package-lock.json DESTINATION ${INSTALL_DIR})
  execute_process(COMMAND ${NPM} ci --ignore-scripts --no-audit --no-fund --no-update-notifier --loglevel=error
                  WORKING_DIRECTORY ${INSTALL_DIR} COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND ${ZIG} version COMMAND_ERROR_IS_FATAL ANY)
  file(TOUCH ${done})
endif()
