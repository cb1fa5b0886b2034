# The uninstall target: removes every file the last `cmake --install` of the
# build wrote (its install_manifest.txt), then the folders that install made
# (install_folders.txt, see cmake/packaging.cmake) where they are left empty,
# deepest first. A folder that was there before, or that holds anything
# else, stays.
#
# cmake -DMANIFEST=.../install_manifest.txt -DFOLDERS=.../install_folders.txt -P uninstall.cmake
cmake_minimum_required(VERSION 3.25)

if(NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "vesk3: nothing to uninstall: no ${MANIFEST}, which `cmake --install` writes")
endif()

file(STRINGS "${MANIFEST}" files)
set(stuck)
foreach(file IN LISTS files)
  if(EXISTS "${file}" OR IS_SYMLINK "${file}")
    file(REMOVE "${file}")
    if(EXISTS "${file}" OR IS_SYMLINK "${file}")
      list(APPEND stuck "${file}")
    else()
      message(STATUS "Removed ${file}")
    endif()
  else()
    message(STATUS "Gone already: ${file}")
  endif()
endforeach()
if(stuck)
  list(JOIN stuck "\n  " stuck)
  message(FATAL_ERROR "vesk3: could not remove (as the user who installed them?):\n  ${stuck}")
endif()

set(folders)
if(EXISTS "${FOLDERS}")
  file(STRINGS "${FOLDERS}" folders)
endif()
# A folder sorts after its parent, so the reverse order empties children first.
list(SORT folders)
list(REVERSE folders)
foreach(folder IN LISTS folders)
  if(NOT IS_DIRECTORY "${folder}" OR IS_SYMLINK "${folder}")
    continue()
  endif()
  file(GLOB inside LIST_DIRECTORIES true "${folder}/*" "${folder}/.*")
  if(NOT inside)
    file(REMOVE_RECURSE "${folder}")  # empty, as just seen
    message(STATUS "Removed the folder ${folder}")
  endif()
endforeach()

# Nothing is left to uninstall, and a second run says so.
file(REMOVE "${MANIFEST}" "${FOLDERS}")
